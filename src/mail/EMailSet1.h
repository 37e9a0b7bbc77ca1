#pragma once
// The mail account setup window.
#include <QWidget>

class TEMailSet1 : public QWidget {
    Q_OBJECT
public:
    explicit TEMailSet1(QWidget *parent = nullptr);
    void FormCreate();
};

extern TEMailSet1 *EMailSet1;
