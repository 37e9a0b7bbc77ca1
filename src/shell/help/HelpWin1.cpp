#include "shell/help/HelpWin1.h"

#include "platform/ui/Handlers.h"
#include "player/Ombrix1.h"
#include "shell/Vantrel1.h"
#include "shell/help/PagedText.h"
#include "shell/help/Placement.h"

#include <QDesktopServices>
#include <QEvent>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTextEdit>
#include <QUrl>
#include <QVBoxLayout>

THelpWin1 *HelpWin1 = nullptr;

const char *const THelpWin1::GooglePlayPage = "https://play.google.com/store/search?q=Vantrel&c=apps";
const char *const THelpWin1::AppStorePage = "https://apps.apple.com/us/search?term=Vantrel";

namespace {
// Lines of the help text, counted from 0, for pages 1 to 6.
constexpr LineRange kPages[] = {{0, 53}, {54, 75}, {76, 114}, {115, 144}, {145, 180}, {181, 189}};
constexpr int kToolBarHeight = 40;
}  // namespace

THelpWin1::THelpWin1(QWidget *parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("THelpWin1"));
    setWindowTitle(QStringLiteral("Help with Vantrel"));
    // The style's window background, as the main window's style book draws it.
    setProperty("styleLookup", QStringLiteral("backgroundstyle"));
    setAttribute(Qt::WA_StyledBackground, true);

    ToolBar1 = new QFrame(this);
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setFixedHeight(kToolBarHeight);
    auto *bar = new QHBoxLayout(ToolBar1);
    bar->setContentsMargins(4, 4, 4, 4);
    bar->setSpacing(4);
    PreviousBtn = new QPushButton(QStringLiteral("Previous"), ToolBar1);
    PreviousBtn->setObjectName(QStringLiteral("PreviousBtn"));
    NextBtn = new QPushButton(QStringLiteral("Next"), ToolBar1);
    NextBtn->setObjectName(QStringLiteral("NextBtn"));
    ContentBtn = new QPushButton(QStringLiteral("Contents"), ToolBar1);
    ContentBtn->setObjectName(QStringLiteral("ContentBtn"));
    // Wide enough for "Contents Off" so the caption change does not shift the bar.
    ContentBtn->setMinimumWidth(ContentBtn->fontMetrics().horizontalAdvance(QStringLiteral("Contents Off")) + 24);
    bar->addWidget(PreviousBtn);
    bar->addWidget(NextBtn);
    bar->addStretch(1);
    bar->addWidget(ContentBtn);

    Memo1 = new QTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QTextEdit::WidgetWidth);
    Memo1->viewport()->installEventFilter(this);

    Memo2 = new QPlainTextEdit(this);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setVisible(false);
    PagedText::load(Memo2, QStringLiteral(":/help/HelpText.txt"));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ToolBar1);
    layout->addWidget(Memo1, 1);

    // The contents list floats over the page's top left corner.
    ListBox1 = new QListWidget(this);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->addItems({QStringLiteral("View"), QStringLiteral("Slide Shows"), QStringLiteral("Share"),
                        QStringLiteral("EMail"), QStringLiteral("Options"), QStringLiteral("About")});
    ListBox1->setGeometry(0, kToolBarHeight, 151, 124);
    // A shadow sets the floating list apart from the page under it in every style.
    auto *shadow = new QGraphicsDropShadowEffect(ListBox1);
    shadow->setBlurRadius(12);
    shadow->setOffset(2, 3);
    shadow->setColor(QColor(0, 0, 0, 140));
    ListBox1->setGraphicsEffect(shadow);
    ListBox1->setVisible(false);
    ListBox1->raise();

    using Handlers::bind;
    bind(PreviousBtn, &QPushButton::clicked, this, &THelpWin1::PreviousBtnClick);
    bind(NextBtn, &QPushButton::clicked, this, &THelpWin1::NextBtnClick);
    bind(ContentBtn, &QPushButton::clicked, this, &THelpWin1::ContentBtnClick);
    bind(ListBox1, &QListWidget::itemDoubleClicked, this, &THelpWin1::ListBox1DblClick);
    bind(ListBox1, &QListWidget::itemClicked, this, &THelpWin1::ListBox1ItemClick);

    resize(407, 562);
}

void THelpWin1::FormCreate() {
    if (Ombrix1)
        move(Ombrix1->x() + 50, Ombrix1->y() + 50);
    ListBox1->setCurrentRow(0);
}

void THelpWin1::FormShow() {
    if (Vantrel1)
        Vantrel1->applyCurrentStyle(this);
    SetHelpIndex();
}

void THelpWin1::SetHelpIndex() {
    if (!Vantrel1 || Vantrel1->FROM_WIN != QLatin1String("M"))
        return;
    const QWidget *tab = Vantrel1->TabControl1->currentWidget();
    int page = 0;
    if (tab == Vantrel1->TabItem1)
        page = 1;
    else if (tab == Vantrel1->TabItem2)
        page = 2;
    else if (tab == Vantrel1->TabItem3)
        page = 3;
    else if (tab == Vantrel1->TabItem4)
        page = 4;
    else if (tab == Vantrel1->TabItem5)
        page = 5;
    SetHelp(page);
}

double THelpWin1::pagePointSize() const { return PagedText::basePointSize(Memo1) * TextScale; }

void THelpWin1::SetHelp(int page) {
    const bool known = page >= 1 && page <= int(std::size(kPages));
    m_page = known ? page : 0;
    PagedText::show(Memo1, Memo2, known ? &kPages[page - 1] : nullptr, pagePointSize());
}

void THelpWin1::ContentBtnClick() {
    if (ListBox1->isVisible()) {
        ListBox1->setVisible(false);
        ContentBtn->setText(QStringLiteral("Contents"));
    } else {
        ContentBtn->setText(QStringLiteral("Contents Off"));
        ListBox1->setVisible(true);
        ListBox1->raise();
    }
}

void THelpWin1::ListBox1DblClick() {
    if (ListBox1->currentRow() >= 0)
        SetHelp(ListBox1->currentRow() + 1);
}

void THelpWin1::ListBox1ItemClick(QListWidgetItem *item) {
    if (!item || ListBox1->row(item) != 5)
        return;
    // Opened by the desktop, never through a shell; a failure changes nothing here.
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(GooglePlayPage)));
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(AppStorePage)));
}

void THelpWin1::NextBtnClick() {
    const int row = ListBox1->currentRow();
    if (row >= ListBox1->count() - 1)
        return;
    ListBox1->setCurrentRow(row + 1);
    ListBox1DblClick();
}

void THelpWin1::PreviousBtnClick() {
    const int row = ListBox1->currentRow();
    if (row <= 0)
        return;
    ListBox1->setCurrentRow(row - 1);
    ListBox1DblClick();
}

void THelpWin1::Memo1Click() {
    TextScale += 0.1;
    PagedText::resize(Memo1, pagePointSize());
    resize(width() + 25, height() + 25);
}

void THelpWin1::showEvent(QShowEvent *e) {
    if (!m_placed && !e->spontaneous()) {
        // Its place is kept from its first showing on; it opens inside the screen and beside the
        // main window when there is room.
        m_placed = true;
        HelpPlacement::placeBeside(this, Vantrel1, pos());
    }
    QWidget::showEvent(e);
    if (!e->spontaneous())
        Handlers::guarded([this] { FormShow(); });
}

void THelpWin1::keyPressEvent(QKeyEvent *e) {
    if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

bool THelpWin1::eventFilter(QObject *watched, QEvent *event) {
    if (watched == Memo1->viewport() && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
        Handlers::guarded([this] { Memo1Click(); });
    return QWidget::eventFilter(watched, event);
}
