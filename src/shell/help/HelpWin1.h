#pragma once
// The help window: a contents list and pages of the help text.
#include <QWidget>

class THelpWin1 : public QWidget {
    Q_OBJECT
public:
    explicit THelpWin1(QWidget *parent = nullptr);
    void FormCreate();
};

extern THelpWin1 *HelpWin1;
