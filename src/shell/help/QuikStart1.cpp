#include "shell/help/QuikStart1.h"

TQuikStart1 *QuikStart1 = nullptr;

TQuikStart1::TQuikStart1(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TQuikStart1"));
    setWindowTitle(QStringLiteral("Getting Started"));
    resize(620, 443);
}
