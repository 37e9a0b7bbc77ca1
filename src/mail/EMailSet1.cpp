#include "mail/EMailSet1.h"

TEMailSet1 *EMailSet1 = nullptr;

TEMailSet1::TEMailSet1(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("TEMailSet1"));
    setWindowTitle(QStringLiteral("EMail Setup"));
}

void TEMailSet1::FormCreate() {}
