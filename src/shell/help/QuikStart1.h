#pragma once
// The getting-started window shown at every start.
#include <QWidget>

class TQuikStart1 : public QWidget {
    Q_OBJECT
public:
    explicit TQuikStart1(QWidget *parent = nullptr);
};

extern TQuikStart1 *QuikStart1;
