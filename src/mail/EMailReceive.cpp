// Receiving and reading mail over POP3: the Receive button, the message tiles, reading a
// message into the boxes, deleting on the server and the HTML view of the body.
#include "mail/Accounts.h"
#include "mail/EMailTab.h"
#include "platform/mail/Pop3Client.h"
#include "platform/tiles/TileList.h"
#include "platform/ui/Handlers.h"
#include "platform/ui/OffThread.h"
#include "shell/Vantrel1.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextBrowser>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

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

// Messages in a row after which the connection was gone: the server itself is failing, and the
// header loop stops instead of logging in again for every message.
constexpr int kMaxLostInRow = 3;

// Adds the tile of the header in `msg` with the given number (caption, notes, detail texts, tag).
TTile &addMessageTile(TTileList *list, const ::Msg &msg, int number) {
    TTile &tile = list->addTile();
    list->setRowHeight(0);
    list->setColumnWidth(0);
    tile.setBadge(QString());
    const QString caption = tileDate(msg.date) + msg.from.display();
    tile.setCaption(caption);
    tile.setNotes(caption);
    tile.setDetailCaption(msg.subject);
    tile.setDetailNotes(msg.subject);
    tile.setTag(number);
    return tile;
}

// A tile whose message could not be read says why in its detail notes.
void markUnread(TTile &tile, const QString &why) {
    tile.setBadge(QString());
    if (tile.detailCaption().isEmpty())
        tile.setDetailCaption(QStringLiteral("Message %1").arg(tile.tag()));
    tile.setDetailNotes(QStringLiteral("Not read: ") + why);
}

// Refuses a message larger than the limit by the size the server gave, before a byte of it moves.
void refuseOversize(qint64 size) {
    const qint64 limit = Pop3Client::maxMessageBytes();
    if (size > limit)
        throw EMailError(EMailError::Protocol,
                         QStringLiteral("Too large: %1, over the limit of %2 (Mail/MaxMessageBytes)")
                             .arg(QLocale::c().formattedDataSize(size), QLocale::c().formattedDataSize(limit)));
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
    // The window keeps taking input meanwhile; the buttons that would start another receive or
    // change the account are held by the receive itself. A quit ends the wait: nothing waits for
    // a slow server then.
    OffThread::Wait wait;
    wait.input = OffThread::Input::Passes;
    wait.pool = m_mailThread.get();
    wait.cancel = [this] {
        m_cancelled = true;
        m_pop->cancel();
    };
    OffThread::run(step, wait);
}

int TEMailTab::popReconnect(int number, const QByteArray &uid, int listedOn) {
    if (m_pop->isConnected() && m_pop->loginCount() == listedOn)
        return number;
    const MailServer server = m_pop->server();
    if (server.host.isEmpty())
        return number;  // never connected: the command says so
    if (!m_pop->isConnected())
        m_pop->connect(server);
    if (uid.isEmpty())
        return number;
    try {
        if (m_pop->uniqueId(number) == uid)
            return number;
    } catch (const EMailError &) {
        if (!m_pop->isConnected())
            throw;
    }
    for (const auto &entry : m_pop->uniqueIds())
        if (entry.second == uid)
            return entry.first;
    throw EMailError(EMailError::Protocol,
                     QStringLiteral("The message is no longer on the POP3 server %1").arg(server.display()));
}

void TEMailTab::showUnread(int number, const QString &why) {
    Msg.clear();
    for (QLineEdit *box : {Edit16, Edit17, Edit18, Edit19})
        box->clear();
    Memo1->clear();
    Label21->clear();
    listAttachments({});
    AttachBtn->setEnabled(false);
    SaveAttBtn->setEnabled(false);
    m_statusShown = QStringLiteral("Message %1 was not read: %2").arg(number).arg(why);
    Vantrel1->Label7->setText(m_statusShown);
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
    const qint64 size = m_sizeOf.value(number, -1);
    refuseOversize(size);
    const QString base = sessionFolder() + QStringLiteral("/%1").arg(++m_sessionFiles);
    const QByteArray uid = m_uidOf.value(number);
    const int listedOn = m_listedOn;
    ::Msg read;
    popCall([&] {
        const int now = popReconnect(number, uid, listedOn);
        const QString file = base + QStringLiteral(".eml");
        m_pop->retrieveToFile(now, file);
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

struct TEMailTab::DeferredRead {
    int index = 0;
    int number = 0;
    QString key;
    QFuture<void> parsed;
    ::Msg msg;
    QString why;
};

void TEMailTab::readMessageLater(int number, int index) {
    auto read = std::make_shared<DeferredRead>();
    read->index = index;
    read->number = number;
    read->key = m_uids.value(number);
    if (!read->key.isEmpty() && m_readCache.contains(read->key)) {
        read->msg = m_readCache.value(read->key);
        m_deferred.push_back(read);
        return;
    }
    const qint64 size = m_sizeOf.value(number, -1);
    refuseOversize(size);
    const QString base = sessionFolder() + QStringLiteral("/%1").arg(++m_sessionFiles);
    const QString file = base + QStringLiteral(".eml");
    const QByteArray uid = m_uidOf.value(number);
    const int listedOn = m_listedOn;
    popCall([&] { m_pop->retrieveToFile(popReconnect(number, uid, listedOn), file); });
    // Parsed on a worker of its own while the mail thread goes on with the next message.
    read->parsed = QtConcurrent::run([read, file, base] {
        try {
            read->msg = parseReceivedFile(file, base);
        } catch (const EAppError &e) {
            read->why = e.message();
        } catch (const std::exception &e) {
            read->why = QString::fromLocal8Bit(e.what());
        }
        QFile::remove(file);  // the text is kept in memory and the attachments in files of their own
    });
    m_deferred.push_back(read);
}

void TEMailTab::finishDeferredReads() {
    std::vector<std::shared_ptr<DeferredRead>> reads;
    reads.swap(m_deferred);
    if (reads.empty())
        return;
    OffThread::Wait wait;
    wait.pool = m_mailThread.get();
    OffThread::run(
        [&reads] {
            for (const auto &read : reads)
                read->parsed.waitForFinished();
        },
        wait);
    for (const auto &read : reads) {
        if (read->index >= TileList3->count() || TileList3->tile(read->index).tag() != read->number)
            continue;
        TTile &tile = TileList3->tile(read->index);
        if (!read->why.isEmpty()) {
            markUnread(tile, read->why);
            continue;
        }
        if (!read->key.isEmpty())
            m_readCache.insert(read->key, read->msg);
        if (!read->msg.attachments.isEmpty())
            tile.setBadge(QStringLiteral("*"));
    }
    // The newest message in full, as the loop leaves it.
    const auto &newest = reads.back();
    if (newest->why.isEmpty() && TileList3->count() > 0 &&
        TileList3->tile(TileList3->count() - 1).tag() == newest->number)
        Msg = newest->msg;
}

void TEMailTab::EMReceiveClick() {
    // Receive pressed while a receive is under way stops it; the second click of a double click
    // is not a cancel.
    if (m_receiving) {
        if (m_receiveClicked.isValid() && m_receiveClicked.elapsed() < QApplication::doubleClickInterval())
            return;
        CancelReceive();
        return;
    }
    m_receiveClicked.start();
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
    // What the last receive said no longer stands.
    if (!m_statusShown.isEmpty() && Vantrel1->Label7->text() == m_statusShown)
        Vantrel1->Label7->setText(QString());
    m_statusShown.clear();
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
        // A receive the user stopped (or the application ending) says so and nothing more.
        if (m_cancelled && e.cause() == EMailError::Cancelled) {
            m_statusShown = QStringLiteral("Receive cancelled");
            Vantrel1->Label7->setText(m_statusShown);
            return;
        }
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
    m_uidOf.clear();
    m_sizeOf.clear();
    m_listedOn = m_pop->loginCount();
    QPointer<TEMailTab> self(this);
    // One message's failure costs that message only: its tile says why, the connection is made
    // again when it was lost, and the loop goes on to the newest. It stops on a cancel, when the
    // server cannot be reached again, or when the connection keeps breaking.
    int lostInRow = 0;
    qint64 unlisted = 0;
    QString stopped;
    m_deferReads = true;
    auto deferred = qScopeGuard([self] {
        if (self)
            self->m_deferReads = false;
    });
    for (qint64 number = first; number <= last; ++number) {
        if (!m_pop->isConnected()) {
            try {
                popCall([&] { popReconnect(int(number), {}, -1); });
                m_listedOn = m_pop->loginCount();  // no QUIT in between: the numbers stand
            } catch (const EMailError &e) {
                unlisted = last - number + 1;
                if (!m_cancelled)
                    stopped = e.message();
                break;
            }
        }
        ::Msg head;
        QByteArray headBytes, uid;
        qint64 size = -1;
        QString why;
        try {
            Msg.clear();
            popCall([&] {
                headBytes = m_pop->top(int(number), 0);
                // Size and id key the read cache with the header; a server without them is read
                // again at every click.
                auto optional = [this](const std::function<void()> &f) {
                    try {
                        f();
                    } catch (const EMailError &) {
                        if (!m_pop->isConnected())
                            throw;
                    }
                };
                optional([&] { size = m_pop->messageSize(int(number)); });
                optional([&] { uid = m_pop->uniqueId(int(number)); });
                head = parseReceivedMessage(headBytes);
            });
        } catch (const EMailError &e) {
            why = e.message();
        } catch (const EAppError &e) {
            why = e.message();
        } catch (const std::exception &e) {
            why = QString::fromLocal8Bit(e.what());
        }
        if (!self)
            return;
        if (m_cancelled) {
            unlisted = last - number + 1;
            break;
        }
        if (why.isEmpty()) {
            Msg = head;
            if (size >= 0)
                m_sizeOf.insert(int(number), size);
            if (!uid.isEmpty()) {
                m_uidOf.insert(int(number), uid);
                const MailServer &s = m_pop->server();
                m_uids.insert(
                    int(number),
                    s.display() + QLatin1Char('\n') + s.user + QLatin1Char('\n') + QString::fromLatin1(uid) +
                        QLatin1Char('\n') + QString::number(size) + QLatin1Char('\n') +
                        QString::fromLatin1(QCryptographicHash::hash(headBytes, QCryptographicHash::Sha256).toHex()));
            }
            Edit16->setText(Msg.from.display());
            Edit19->setText(Msg.subject);
            Label21->setText(tileDate(Msg.date));
            Handlers::ignoringErrors([&] { AddTileItem3(int(number)); });
        } else {
            // The boxes never show another message's header as this one's.
            Msg.clear();
            Edit16->clear();
            Edit19->clear();
            Label21->clear();
            markUnread(addMessageTile(TileList3, Msg, int(number)), why);
        }
        QCoreApplication::processEvents();
        if (!self)
            return;
        if (m_cancelled) {
            unlisted = last - number;
            break;
        }
        lostInRow = m_pop->isConnected() ? 0 : lostInRow + 1;
        if (lostInRow >= kMaxLostInRow && number < last) {
            unlisted = last - number;
            stopped = QStringLiteral("the connection to %1 broke at each of the last %2 messages")
                          .arg(m_pop->server().display())
                          .arg(kMaxLostInRow);
            break;
        }
    }
    m_deferReads = false;
    finishDeferredReads();
    if (!self)
        return;
    if (m_cancelled) {
        m_statusShown = QStringLiteral("Receive cancelled: %1 of %2 messages listed")
                            .arg(TileList3->count())
                            .arg(TileList3->count() + unlisted);
        m->Label7->setText(m_statusShown);
    } else if (!stopped.isEmpty()) {
        m_statusShown = QStringLiteral("Receive stopped, %1 newer messages not listed: %2").arg(unlisted).arg(stopped);
        m->Label7->setText(m_statusShown);
    }
}

void TEMailTab::AddTileItem3(int number) {
    TTile &tile = addMessageTile(TileList3, Msg, number);
    const int index = tile.index();
    // The whole message, for the badge; one that cannot be read says why on its tile.
    try {
        if (m_deferReads) {
            readMessageLater(number, index);
            return;
        }
        Msg = readMessage(number);
        if (!Msg.attachments.isEmpty())
            TileList3->tile(index).setBadge(QStringLiteral("*"));
    } catch (const EMailError &e) {
        if (!(m_cancelled && e.cause() == EMailError::Cancelled))
            markUnread(TileList3->tile(index), e.message());
    } catch (const EAppError &e) {
        markUnread(TileList3->tile(index), e.message());
    } catch (const std::exception &e) {
        markUnread(TileList3->tile(index), QString::fromLocal8Bit(e.what()));
    }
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
        // A message that cannot be read says why on the status line, and the boxes show nothing
        // of another message; the next read connects again when the connection was lost.
        if (e.cause() != EMailError::Cancelled)
            showUnread(number, e.message());
    } catch (const EAppError &e) {
        showUnread(number, e.message());
    } catch (const std::exception &e) {
        showUnread(number, QString::fromLocal8Bit(e.what()));
    }
}

void TEMailTab::TileList3KeyDown(int key) {
    if (key == Qt::Key_Delete && !Vantrel1->USEGMAIL_FLG) {
        const int number = TileList3->selectedTile().tag();
        const QByteArray uid = m_uidOf.value(number);
        const int listedOn = m_listedOn;
        popCall([&] { m_pop->dele(popReconnect(number, uid, listedOn)); });
    }
}

void TEMailTab::DelMsgBtnClick() {
    if (Vantrel1->USEGMAIL_FLG) {
        DelGMessage();
        return;
    }
    const int number = TileList3->selectedTile().tag();
    const QByteArray uid = m_uidOf.value(number);
    const int listedOn = m_listedOn;
    popCall([&] { m_pop->dele(popReconnect(number, uid, listedOn)); });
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
