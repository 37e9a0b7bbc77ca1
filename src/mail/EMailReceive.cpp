// Receiving and reading mail over POP3: the Receive button, the message tiles, reading a
// message into the boxes, deleting on the server and the HTML view of the body.
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "platform/mail/Pop3Client.h"
#include "platform/tiles/TileList.h"
#include "platform/ui/Handlers.h"
#include "shell/Vantrel1.h"

#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFutureWatcher>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextBrowser>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// "dd mmm yyyy hh:mm:ss" in local time, month abbreviation of the user's locale.
QString tileDate(const QDateTime &date) {
    if (!date.isValid())
        return QString();
    return QLocale().toString(date.toLocalTime(), QStringLiteral("dd MMM yyyy hh:mm:ss"));
}

// Renders a message body as a page: no script, nothing loaded (neither remote nor local files),
// no link followed by itself.
class SafeBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// The busy cursor of Panel1 and the running AniIndicator1 while a receive waits for the server.
void showReceiveBusy(TEMailTab *tab, bool busy) {
    if (busy)
        tab->Panel1->setCursor(Qt::BusyCursor);
    else
        tab->Panel1->unsetCursor();
    tab->AniIndicator1->setEnabled(busy);
    tab->AniIndicator1->setVisible(busy);
}

}  // namespace

void TEMailTab::setupReceive() {
    m_pop = std::make_unique<Pop3Client>();
    m_mailThread = std::make_unique<QThreadPool>();
    m_mailThread->setMaxThreadCount(1);
    m_mailThread->setExpiryTimeout(-1);
    using Handlers::bind;
    bind(EMReceive, &QPushButton::clicked, this, &TEMailTab::EMReceiveClick);
    bind(TileList3, &TTileList::tileClick, this, &TEMailTab::TileList3TileClick);
    bind(TileList3, &TTileList::keyDown, this, [this](int key, Qt::KeyboardModifiers) { TileList3KeyDown(key); });
    bind(TileList3, &TTileList::customizeTile, this, &TEMailTab::TileList3CustomizeTile);
    bind(DelMsgBtn, &QPushButton::clicked, this, &TEMailTab::DelMsgBtnClick);
    bind(ViewBtn, &QPushButton::clicked, this, &TEMailTab::ViewBtnClick);
    bind(AttachBtn, &QPushButton::clicked, this, &TEMailTab::AttachBtnClick);
    bind(SaveAttBtn, &QPushButton::clicked, this, &TEMailTab::SaveAttBtnClick);
    bind(DellAttBtn, &QPushButton::clicked, this, &TEMailTab::DellAttBtnClick);
    bind(ListBox5, &QListWidget::itemDoubleClicked, this, &TEMailTab::ListBox5DblClick);
}

TEMailTab::~TEMailTab() {
    // QUIT on the way out, so messages marked for deletion go; work cut short by quitting ends
    // at once instead.
    if (m_pop && m_mailThread) {
        Pop3Client *pop = m_pop.get();
        if (m_cancelled)
            pop->cancel();
        m_mailThread->start([pop] { pop->disconnect(); });
        m_mailThread->waitForDone();
    }
}

void TEMailTab::CancelReceive() {
    if (!m_receiving)
        return;
    m_cancelled = true;
    m_pop->cancel();
}

void TEMailTab::mainWindowClosed() {
    if (!m_receiving && m_popDepth == 0)
        return;  // nothing under way: the connection ends with QUIT at exit
    m_cancelled = true;
    m_pop->cancel();
}

void TEMailTab::disconnectPOP() {
    Handlers::ignoringErrors([this] { popCall([this] { m_pop->disconnect(); }); });
}

void TEMailTab::popCall(const std::function<void()> &step) {
    if (m_cancelled && m_receiving)
        throw EMailError(EMailError::Cancelled, QStringLiteral("The receive was cancelled"));
    if (!m_closeHooked && Vantrel1) {
        connect(Vantrel1, &TVantrel1::closed, this, &TEMailTab::mainWindowClosed);
        m_closeHooked = true;
    }
    ++m_popDepth;
    auto depth = qScopeGuard([this] { --m_popDepth; });
    std::exception_ptr failure;
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(QtConcurrent::run(m_mailThread.get(), [&step, &failure] {
        try {
            step();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    // The window keeps taking input meanwhile; the buttons that would start another receive or
    // change the account are held by the receive itself.
    if (!watcher.isFinished())
        loop.exec();
    if (!watcher.isFinished()) {
        // The loop was ended from outside: the application is quitting. Nothing waits for a slow
        // server then.
        m_cancelled = true;
        m_pop->cancel();
    }
    watcher.waitForFinished();
    if (failure)
        std::rethrow_exception(failure);
}

QString TEMailTab::sessionFolder() {
    if (!m_session) {
        TVantrel1 *m = Vantrel1;
        const QString temp = m->ROOTPATH + m->FILE_DELIM + QStringLiteral("Temp");
        QDir().mkpath(temp);
        m_session = std::make_unique<QTemporaryDir>(temp + QStringLiteral("/mail-XXXXXX"));
        if (!m_session->isValid())
            throw EInOutError(
                QStringLiteral("Cannot create a folder in \"%1\": %2").arg(temp, m_session->errorString()));
    }
    return m_session->path();
}

QString TEMailTab::attachmentFile(const MsgAttachment &a) {
    if (!a.filePath.isEmpty())
        return a.filePath;
    const QString path = sessionFolder() + QStringLiteral("/bytes-%1").arg(++m_sessionFiles);
    a.saveToFile(path);
    return path;
}

::Msg TEMailTab::readMessage(int number) {
    const QString key = m_uids.value(number);
    if (!key.isEmpty() && m_readCache.contains(key))
        return m_readCache.value(key);
    const QString base = sessionFolder() + QStringLiteral("/%1").arg(++m_sessionFiles);
    ::Msg read;
    popCall([&] {
        const QString file = base + QStringLiteral(".eml");
        m_pop->retrieveToFile(number, file);
        struct Remove {
            QString path;
            ~Remove() { QFile::remove(path); }
        } remove{file};  // the text is kept in memory and the attachments in files of their own
        read = parseReceivedFile(file, base);
    });
    if (!key.isEmpty())
        m_readCache.insert(key, read);
    return read;
}

void TEMailTab::EMReceiveClick() {
    // Receive pressed while a receive is under way stops it.
    if (m_receiving) {
        CancelReceive();
        return;
    }
    TVantrel1 *m = Vantrel1;
    m->REPLYFORWRD_FLG.clear();
    struct BusyOff {
        TEMailTab *tab;
        ~BusyOff() { showReceiveBusy(tab, false); }
    } busyOff{this};
    if (m->USEGMAIL_FLG) {
        ReceiveGMail();
        m->EMAIL_MODE = QStringLiteral("R");
        return;
    }
    StartReceive();
}

void TEMailTab::StartReceive() {
    AttachBtn->setEnabled(false);
    DellAttBtn->setEnabled(false);
    SaveAttBtn->setEnabled(false);
    FMsgCount = 0;
    m_receiving = true;
    m_cancelled = false;
    // While it runs, the Receive button cancels it; the account stays as it is.
    EMReceive->setText(QStringLiteral("Cancel"));
    const QList<QWidget *> held{CMBACCOUNTS, EMSetup, EMGMailBtn};
    QList<bool> wasEnabled;
    for (QWidget *w : held) {
        wasEnabled << w->isEnabled();
        w->setEnabled(false);
    }
    QPointer<TEMailTab> self(this);
    auto done = qScopeGuard([self, held, wasEnabled] {
        if (!self)
            return;
        self->m_receiving = false;
        self->EMReceive->setText(QStringLiteral("Receive"));
        for (int i = 0; i < held.size(); ++i)
            held[i]->setEnabled(wasEnabled[i]);
    });

    MailServer server;
    server.host = POP_SERVER;
    server.port = quint16(POP_PORT);
    server.user = POP_ACCOUNT;
    server.password = POP_PASSWORD;
    server.login = true;
    int count = 0;
    // Busy from the connect on: the window takes no input until the server has answered.
    showReceiveBusy(this, true);
    // connect() ends an earlier connection with QUIT first.
    try {
        popCall([this, server, &count] {
            m_pop->connect(server);
            m_pop->noop();
            count = m_pop->stat();
        });
    } catch (const EMailError &e) {
        // A receive the user stopped (or the application ending) says nothing more.
        if (m_cancelled && e.cause() == EMailError::Cancelled)
            return;
        throw;
    }
    FMsgCount = count;
    if (FMsgCount > 0)
        RetrievePOPHeaders(FMsgCount);
    Label21->setText(QStringLiteral(" - Receive Mode - "));
}

void TEMailTab::RetrievePOPHeaders(int count) {
    TVantrel1 *m = Vantrel1;
    const TTileList::TileLayout common =
        TTileList::Content | TTileList::Detail | TTileList::DetailNotes | TTileList::DetailContent;
    TileList3->setTileLayout(common | (m->EMBOLD_FLG ? TTileList::Caption : TTileList::Notes));
    TileList3->clear();
    showReceiveBusy(this, true);

    // At most the newest NUMEMAIL_READ numbers, counted wide: a count near the top of int must
    // neither wrap nor run on.
    const qint64 n = qMax(0, m->NUMEMAIL_READ);
    const qint64 last = count;
    const qint64 first = qMax<qint64>(1, last - n + 1);
    m_uids.clear();
    QPointer<TEMailTab> self(this);
    for (qint64 number = first; number <= last; ++number) {
        Handlers::ignoringErrors([&] {
            Msg.clear();
            ::Msg head;
            popCall([&] { head = parseReceivedMessage(m_pop->top(int(number), 0)); });
            Msg = head;
            Edit16->setText(Msg.from.display());
            Edit19->setText(Msg.subject);
            Label21->setText(tileDate(Msg.date));
            AddTileItem3(int(number));
        });
        QCoreApplication::processEvents();
        if (!self)
            return;
        // A cancel, a quit, or a server that is gone ends the loop: every later number would fail.
        if (m_cancelled || !m_pop->isConnected())
            break;
    }
}

void TEMailTab::AddTileItem3(int number) {
    TTile &tile = TileList3->addTile();
    TileList3->setRowHeight(0);
    TileList3->setColumnWidth(0);
    tile.setBadge(QString());
    const QString caption = tileDate(Msg.date) + Msg.from.display();
    tile.setCaption(caption);
    tile.setNotes(caption);
    tile.setDetailCaption(Msg.subject);
    tile.setDetailNotes(Msg.subject);
    tile.setTag(number);
    const int index = tile.index();
    // The server's unique id keys the message for this session, so a tile click reads it from
    // here; a server without ids is asked again at the click.
    Handlers::ignoringErrors([&] {
        QByteArray uid;
        popCall([&] { uid = m_pop->uniqueId(number); });
        const MailServer &s = m_pop->server();
        m_uids.insert(number, s.display() + QLatin1Char('\n') + s.user + QLatin1Char('\n') + QString::fromLatin1(uid));
    });
    Handlers::ignoringErrors([&] {
        Msg = readMessage(number);
        if (!Msg.attachments.isEmpty())
            TileList3->tile(index).setBadge(QStringLiteral("*"));
    });
}

void TEMailTab::TileList3CustomizeTile(int index) { TileList3->tile(index).setDetailSizePercentage(80); }

void TEMailTab::TileList3TileClick(int index) {
    if (Vantrel1->USEGMAIL_FLG) {
        ShowGMessage();
        return;
    }
    const int number = TileList3->tile(index).tag();
    try {
        Msg.clear();
        Msg = readMessage(number);
        Memo1->setPlainText(Msg.body.join(QLatin1Char('\n')));
        QStringList cc;
        for (const MailAddress &a : Msg.cc)
            cc << a.display();
        Edit18->setText(cc.join(QStringLiteral(", ")));
        // The last text part wins.
        if (!Msg.textParts.isEmpty())
            Memo1->setPlainText(Msg.textParts.last().text);
        listAttachments(Msg.attachments);
        if (!Msg.attachments.isEmpty()) {
            SaveAttBtn->setEnabled(true);
            AttachBtn->setEnabled(true);
        }
        Edit16->setText(Msg.from.display());
        QStringList to;
        for (const MailAddress &a : Msg.to)
            to << a.display();
        Edit17->setText(to.join(QStringLiteral(", ")));
        Edit19->setText(Msg.subject);
        Label21->setText(tileDate(Msg.date));
        Label21->setVisible(true);
        if (Memo1->toPlainText().isEmpty())
            for (const QString &line : Msg.body)
                Memo1->appendPlainText(line);
    } catch (const EMailError &e) {
        // A message refused unread is said so; the connection is fine.
        if (e.cause() == EMailError::Protocol && e.message().contains(QStringLiteral("nested parts"))) {
            Vantrel1->Label7->setText(e.message());
            return;
        }
        Handlers::ignoringErrors([&] { popCall([this] { m_pop->disconnect(); }); });
    } catch (...) {
        // A failed read ends the connection silently; the next Receive connects again.
        Handlers::ignoringErrors([&] { popCall([this] { m_pop->disconnect(); }); });
    }
}

void TEMailTab::TileList3KeyDown(int key) {
    if (key == Qt::Key_Delete && !Vantrel1->USEGMAIL_FLG) {
        const int number = TileList3->selectedTile().tag();
        popCall([&] { m_pop->dele(number); });
    }
}

void TEMailTab::DelMsgBtnClick() {
    if (Vantrel1->USEGMAIL_FLG) {
        DelGMessage();
        return;
    }
    const int number = TileList3->selectedTile().tag();
    popCall([&] { m_pop->dele(number); });
}

QString TEMailTab::htmlScratchPath() const {
    TVantrel1 *m = Vantrel1;
    return m->ROOTPATH + m->FILE_DELIM + QStringLiteral("Temp") + m->FILE_DELIM + QStringLiteral("a.htm");
}

void TEMailTab::MakeHTML(const QString &fileName) {
    QFile f(fileName);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw EInOutError(QStringLiteral("Cannot write \"%1\"").arg(fileName));
    QByteArray out;
    for (const QString &line : Memo1->toPlainText().split(QLatin1Char('\n')))
        out += line.toUtf8() + '\n';
    if (f.write(out) != out.size())
        throw EInOutError(QStringLiteral("Cannot write \"%1\"").arg(fileName));
}

void TEMailTab::ViewBtnClick() {
    const QString path = htmlScratchPath();
    Handlers::ignoringErrors([&] { MakeHTML(path); });
    QFile f(path);
    const QString html = f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();

    QDialog popup(window());
    popup.setObjectName(QStringLiteral("WebBrowserPopup1"));
    popup.setWindowTitle(QStringLiteral("View"));
    popup.setModal(true);
    popup.resize(800, 600);
    auto *layout = new QVBoxLayout(&popup);
    auto *browser = new SafeBrowser(&popup);
    browser->setObjectName(QStringLiteral("WebBrowser"));
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    browser->setHtml(html);
    layout->addWidget(browser);
    auto *close = new QPushButton(QStringLiteral("Close"), &popup);
    close->setObjectName(QStringLiteral("CloseBtn"));
    connect(close, &QPushButton::clicked, &popup, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    popup.exec();
}
