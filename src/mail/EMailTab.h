#pragma once
#include "ui_EMailTab.h"

#include <QWidget>

// The "EMail" tab: accounts, composing, sending, receiving and attachments.
class TEMailTab : public QWidget, public Ui::TEMailTab {
    Q_OBJECT
public:
    explicit TEMailTab(QWidget *parent = nullptr);

    // Fills the To box from the Options tab's default addresses when that option is on.
    void FillEMToAddress();
    // New/Send: in reading mode opens a new message, in composing mode sends it.
    void EMSendBtnClick();

    // Account list and "Setup" (AccountsTab.cpp).
    void CMBACCOUNTSChange();
    void EMSetupClick();
};
