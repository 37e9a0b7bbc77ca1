#pragma once
// The getting-started window shown at every start: five short pages, stepped with Back and Next.
#include <QWidget>

class QFrame;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

class TQuikStart1 : public QWidget {
    Q_OBJECT
public:
    explicit TQuikStart1(QWidget *parent = nullptr);

    void FormShow();
    // Shows page 1..5; any other number leaves the page empty.
    void SetHelp(int page);
    void PrevBtnClick();
    void NextBtnClick();
    void CloseBtnClick();

    // The page shown, 1 to 5.
    int WkIndex = 1;

    QFrame *ToolBar1 = nullptr;
    QPushButton *PrevBtn = nullptr;
    QPushButton *NextBtn = nullptr;
    QPushButton *CloseBtn = nullptr;
    QTextEdit *Memo1 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;

private:
    bool m_placed = false;
};

extern TQuikStart1 *QuikStart1;
