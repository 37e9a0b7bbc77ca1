#pragma once
#include "ui_OptionsTab.h"

#include <QWidget>

// The "Options" tab: the style list, general and e-mail options, backup and restore.
class TOptionsTab : public QWidget, public Ui::TOptionsTab {
    Q_OBJECT
public:
    explicit TOptionsTab(QWidget *parent = nullptr);

    void OSaveBtnClick();
    void TabControl2Change();
    void CMBSTRTSLSChangeTracking();
    void Edit2DblClick();
    void Edit5ChangeTracking();
    void Edit5Exit();
    void Edit21Change();
    void SpinBox3Change();
    void SpinBox4Change();
    void CHKAUTOSLSChange();
    void CHKAUTOSTRTSLSChange();
    void CHKDSPBLDChange();
    void CHKTOEMAILChange();
    void RDBACKREST1Change();
    void RDBACKREST2Change();

private:
    // "Backup" or "Restore" on the Save button, from the checked radio button.
    void SetBackRestCaption();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
