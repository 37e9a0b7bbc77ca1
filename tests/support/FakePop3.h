#pragma once
// A misbehaving POP3 server on a free loopback port, for the failures a real server will not
// produce on demand: silence, garbage, a connection dropped in the middle of a message.
// Runs in the thread that owns it; the client under test must run in another thread. With
// useTls() it speaks TLS from the first byte.
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

class FakePop3 : public QObject {
public:
    // What the server sends for a command: the whole line ("TOP 2 0") or else its first word,
    // upper case ("TOP"). A missing entry answers
    // "+OK". kSilent sends nothing; an answer ending in kDrop sends what comes before it and then
    // closes the connection.
    inline static const QByteArray kSilent = "<silent>";
    inline static const QByteArray kDrop = "<drop>";

    QByteArray greeting = "+OK fake POP3 ready\r\n";
    QHash<QByteArray, QByteArray> answers{
        {"CAPA", "+OK\r\nUSER\r\n.\r\n"},
        {"STLS", "-ERR not offered\r\n"},
        {"QUIT", "+OK bye\r\n"},
    };
    QList<QByteArray> commands;  // every command line received
    // Milliseconds an answer is held back, keyed like `answers`: a slow server.
    QHash<QByteArray, int> delays;
    // Answers being held back right now.
    int holding = 0;
    // Commands (keyed like `answers`) answered by `answers` and then one more line every dripMs
    // milliseconds; after dripLimit lines the connection is closed. `dripped` counts the lines sent.
    QList<QByteArray> drips;
    int dripMs = 250;
    int dripLimit = 80;
    int dripped = 0;
    QByteArray dripLine = "a line, slowly\r\n";
    bool dripFinishes = false;  // after dripLimit lines: the closing "." instead of a dropped connection
    // Commands answered by `answers` and then one line that never ends, written while the client
    // takes it, up to endlessLimit bytes (then the connection is closed). `endlessSent` counts the
    // bytes the client's side took (over TLS: encrypted bytes).
    QList<QByteArray> endless;
    qint64 endlessLimit = qint64(64) << 20;
    qint64 endlessSent = 0;
    int connections = 0;

    FakePop3() {
        m_server.incoming = [this](qintptr descriptor) {
            QTcpSocket *s = nullptr;
            if (m_tlsCert.isNull()) {
                s = new QTcpSocket(this);
                s->setSocketDescriptor(descriptor);
            } else {
                auto *ssl = new QSslSocket(this);
                ssl->setSocketDescriptor(descriptor);
                ssl->setLocalCertificate(m_tlsCert);
                ssl->setPrivateKey(m_tlsKey);
                ssl->startServerEncryption();
                s = ssl;
            }
            ++connections;
            connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            send(s, greeting);
        };
        m_server.listen(QHostAddress::LocalHost, 0);
    }
    int port() const { return m_server.serverPort(); }
    // TLS from the first byte with this certificate and key (PEM files).
    bool useTls(const QString &certPem, const QString &keyPem) {
        QFile c(certPem), k(keyPem);
        if (!c.open(QIODevice::ReadOnly) || !k.open(QIODevice::ReadOnly))
            return false;
        m_tlsCert = QSslCertificate(c.readAll());
        m_tlsKey = QSslKey(k.readAll(), QSsl::Rsa);
        return !m_tlsCert.isNull() && !m_tlsKey.isNull();
    }

private:
    class Listener : public QTcpServer {
    public:
        std::function<void(qintptr)> incoming;

    protected:
        void incomingConnection(qintptr descriptor) override { incoming(descriptor); }
    };
    void send(QTcpSocket *s, const QByteArray &what) {
        if (what == kSilent)
            return;
        if (what.endsWith(kDrop)) {
            s->write(what.chopped(kDrop.size()));
            s->disconnectFromHost();
            return;
        }
        s->write(what);
        s->flush();
    }
    void onRead(QTcpSocket *s) {
        while (s->canReadLine()) {
            const QByteArray line = s->readLine().trimmed();
            commands << line;
            const QByteArray word = line.split(' ').first().toUpper();
            const QByteArray answer = answers.value(line, answers.value(word, "+OK\r\n"));
            const int delay = delays.value(line, delays.value(word, 0));
            if (delay > 0) {
                ++holding;
                QTimer::singleShot(delay, s, [this, s, answer] {
                    --holding;
                    send(s, answer);
                    if (s->state() == QAbstractSocket::ConnectedState)
                        onRead(s);
                });
                return;  // the client waits for this answer before it says more
            }
            send(s, answer);
            if (drips.contains(line) || drips.contains(word)) {
                startDrip(s);
                return;
            }
            if (endless.contains(line) || endless.contains(word)) {
                startEndless(s);
                return;
            }
            if (word == "QUIT" || s->state() != QAbstractSocket::ConnectedState)
                return;
        }
    }
    void startDrip(QTcpSocket *s) {
        auto *timer = new QTimer(s);
        connect(timer, &QTimer::timeout, s, [this, s, timer] {
            if (dripped >= dripLimit) {
                timer->stop();
                if (dripFinishes)
                    s->write(".\r\n");
                else
                    s->disconnectFromHost();
                return;
            }
            ++dripped;
            s->write(dripLine);
        });
        timer->start(dripMs);
    }
    void startEndless(QTcpSocket *s) {
        const QByteArray chunk(256 * 1024, 'x');
        // Over TLS what waits is counted after encryption too, and what left is counted as it
        // leaves the socket, so the fake never runs ahead of the client.
        auto *ssl = qobject_cast<QSslSocket *>(s);
        auto pending = [s, ssl] { return s->bytesToWrite() + (ssl ? ssl->encryptedBytesToWrite() : 0); };
        auto more = [this, s, chunk, pending] {
            while (s->state() == QAbstractSocket::ConnectedState && pending() < (1 << 20)) {
                if (endlessSent + pending() >= endlessLimit) {
                    s->disconnectFromHost();
                    return;
                }
                s->write(chunk);
            }
        };
        auto written = [this, more](qint64 n) {
            endlessSent += n;
            more();
        };
        if (ssl)
            connect(ssl, &QSslSocket::encryptedBytesWritten, s, written);
        else
            connect(s, &QTcpSocket::bytesWritten, s, written);
        more();
    }
    Listener m_server;
    QSslCertificate m_tlsCert;
    QSslKey m_tlsKey;
};
