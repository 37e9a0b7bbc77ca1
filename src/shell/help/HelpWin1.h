#pragma once
// The help window: one page of the help text at a time, chosen by the main window's active tab,
// from the contents list, or by stepping with Previous and Next.
#include <QWidget>

class QFrame;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTextEdit;

class THelpWin1 : public QWidget {
    Q_OBJECT
public:
    explicit THelpWin1(QWidget *parent = nullptr);

    void FormCreate();
    void FormShow();
    // Shows the page of the main window's active tab.
    void SetHelpIndex();
    // Shows page 1..6; any other number leaves the page empty.
    void SetHelp(int page);

    void PreviousBtnClick();
    void NextBtnClick();
    void ContentBtnClick();
    void ListBox1DblClick();
    void ListBox1ItemClick(QListWidgetItem *item);
    void Memo1Click();

    // The page shown last (0 when none or an empty page).
    int page() const { return m_page; }
    // Scale of the page text, grown by each click on it.
    double TextScale = 1.0;

    // Store pages of the mobile editions, opened by "About".
    static const char *const GooglePlayPage;
    static const char *const AppStorePage;

    QFrame *ToolBar1 = nullptr;
    QPushButton *PreviousBtn = nullptr;
    QPushButton *NextBtn = nullptr;
    QPushButton *ContentBtn = nullptr;
    QTextEdit *Memo1 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QListWidget *ListBox1 = nullptr;

protected:
    void showEvent(QShowEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    double pagePointSize() const;
    int m_page = 0;
    bool m_placed = false;
};

extern THelpWin1 *HelpWin1;
