#pragma once
// Mail test ground: a test CA made with openssl, a real aiosmtpd server on a free loopback port,
// and Python's email package to read what arrived.
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QSettings>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>

#ifndef VANTREL_SOURCE_DIR
#error "VANTREL_SOURCE_DIR must name the source tree"
#endif

inline QString smtpServerScript() { return QStringLiteral(VANTREL_SOURCE_DIR "/scripts/test-servers/smtp_server.py"); }

// Runs a program to its end; returns its standard output, fails the test on a non-zero exit.
inline QByteArray runTool(const QString &program, const QStringList &args, const QString &workDir = {}) {
    QProcess p;
    if (!workDir.isEmpty())
        p.setWorkingDirectory(workDir);
    p.start(program, args);
    if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s %s failed: %s", qPrintable(program), qPrintable(args.join(' ')),
                 p.readAllStandardError().constData());
        return {};
    }
    return p.readAllStandardOutput();
}

// A CA, a server certificate it signed for localhost and 127.0.0.1, one it signed for another host
// name, and a self-signed certificate no one trusts.
class TestCA {
public:
    TestCA() {
        const QString d = dir.path();
        QFile ext(dir.filePath("server.ext"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\n"
                  "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
        ext.close();
        QFile other(dir.filePath("other.ext"));
        other.open(QIODevice::WriteOnly);
        other.write("subjectAltName=DNS:other.example\nbasicConstraints=CA:FALSE\n"
                    "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
        other.close();
        const QString ossl = QStringLiteral("openssl");
        ok = true;
        runTool(ossl,
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days", "3",
                 "-subj", "/CN=Vantrel Test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                 "keyUsage=critical,keyCertSign,cRLSign"},
                d);
        for (const QString &name : {QStringLiteral("server"), QStringLiteral("other")}) {
            runTool(ossl,
                    {"req", "-newkey", "rsa:2048", "-nodes", "-keyout", name + ".key", "-out", name + ".csr", "-subj",
                     "/CN=" + QString(name == "server" ? "localhost" : "other.example")},
                    d);
            runTool(ossl,
                    {"x509", "-req", "-in", name + ".csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                     "-out", name + ".pem", "-days", "3", "-extfile", name + ".ext"},
                    d);
        }
        runTool(ossl,
                {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "self.key", "-out", "self.pem", "-days",
                 "3", "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"},
                d);
        for (const char *f : {"ca.pem", "server.pem", "server.key", "other.pem", "other.key", "self.pem", "self.key"})
            ok = ok && QFile::exists(dir.filePath(f));
    }
    QString file(const QString &name) const { return dir.filePath(name); }

    QTemporaryDir dir;
    bool ok = false;
};

// One aiosmtpd process on 127.0.0.1 and a free port, saving what it accepts in its own folder.
class SmtpTestServer {
public:
    enum Tls { Plain, Implicit, StartTls };
    struct Options {
        Tls tls = Plain;
        QString cert, key;       // for Implicit or StartTls
        QString user, password;  // AUTH required when set
    };

    explicit SmtpTestServer(const Options &o) : opts(o) {
        QStringList args{smtpServerScript(), "--maildir", maildir.path(), "--port", "0"};
        if (o.tls == Implicit)
            args << "--tls" << o.cert << o.key;
        else if (o.tls == StartTls)
            args << "--starttls" << o.cert << o.key;
        if (!o.user.isEmpty())
            args << "--auth" << (o.user + ':' + o.password);
        proc.setProcessChannelMode(QProcess::SeparateChannels);
        proc.start(QStringLiteral("/usr/bin/python3"), args);
        // Waits for the server to say where it listens (start-up, not a timed check).
        while (port == 0 && proc.state() != QProcess::NotRunning && proc.waitForReadyRead(30000)) {
            while (proc.canReadLine()) {
                const QByteArray line = proc.readLine().trimmed();
                if (line.startsWith("PORT "))
                    port = line.mid(5).toInt();
            }
        }
        if (port == 0)
            qWarning("smtp server did not start: %s", proc.readAllStandardError().constData());
    }
    ~SmtpTestServer() {
        proc.terminate();
        if (!proc.waitForFinished(10000)) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }

    // Saved messages, oldest first.
    QStringList messages() const {
        QStringList out;
        const QDir d(maildir.path());
        QStringList names = d.entryList({"*.eml"}, QDir::Files);
        std::sort(names.begin(), names.end(), [](const QString &a, const QString &b) {
            return a.section('.', 0, 0).toInt() < b.section('.', 0, 0).toInt();
        });
        for (const QString &n : names)
            out << d.filePath(n);
        return out;
    }
    QJsonObject envelope(const QString &emlPath) const {
        QString json = emlPath;
        json.chop(4);
        QFile f(json + ".json");
        f.open(QIODevice::ReadOnly);
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    Options opts;
    QTemporaryDir maildir;
    QProcess proc;
    int port = 0;
};

// The message as Python's email package reads it.
inline QJsonObject parseWithPython(const QString &emlPath) {
    const QByteArray out = runTool(QStringLiteral("/usr/bin/python3"), {smtpServerScript(), "--parse", emlPath});
    return QJsonDocument::fromJson(out).object();
}

// The headers of a parsed message (its own and its parts') whose raw bytes are not 7-bit, comma
// separated: empty when every non-ASCII text went out as encoded words or RFC 2231 parameters.
inline QString eightBitHeaders(const QJsonObject &parsed) {
    if (!parsed.contains("header_8bit"))
        return QStringLiteral("(not checked)");
    QStringList names;
    for (const QJsonValue &v : parsed["header_8bit"].toArray())
        names << v.toString();
    return names.join(", ");
}

// Writes Vantrel.ini in the current (test) folder with the mail settings.
// implicitTlsPort: the test server's free port that stands in for 465.
inline void writeMailSettings(const QString &caFile, int timeoutSeconds = 30, int implicitTlsPort = 0) {
    QSettings s(QDir::current().filePath("Vantrel.ini"), QSettings::IniFormat);
    s.setValue("Mail/CAFile", caFile);
    s.setValue("Mail/TimeoutSeconds", timeoutSeconds);
    s.setValue("Mail/ImplicitTlsPorts",
               implicitTlsPort ? QString("465,995,%1").arg(implicitTlsPort) : QString("465,995"));
    s.sync();
}

inline QByteArray randomBytes(int n) {
    QByteArray b(n, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32 *>(b.data()), n / 4);
    for (int i = n - n % 4; i < n; ++i)
        b[i] = char(QRandomGenerator::global()->bounded(256));
    return b;
}

// Accepts connections on a free loopback port and never says a word.
class SilentServer : public QObject {
public:
    SilentServer() {
        listening = server.listen(QHostAddress::LocalHost, 0);
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = server.nextPendingConnection())
                held << s;
        });
    }
    int port() const { return server.serverPort(); }
    QTcpServer server;
    QList<QTcpSocket *> held;
    bool listening = false;
};

inline QByteArray sha256Hex(const QByteArray &data) {
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

// Lists servers that may receive a password in plain text ("Mail/AllowPlainPasswordHosts").
inline void allowPlainPasswords(const QString &hosts) {
    QSettings s(QDir::current().filePath("Vantrel.ini"), QSettings::IniFormat);
    s.setValue("Mail/AllowPlainPasswordHosts", hosts);
    s.sync();
}

// An SMTP server on a free loopback port that records every line it receives, for what a real
// server will not do on demand: offer AUTH without STARTTLS, offer no AUTH, drip, send a line
// without end. Runs in the thread that owns it; the client under test must run in another.
class FakeSmtp : public QObject {
public:
    QByteArray ehlo = "250-localhost\r\n250-AUTH PLAIN LOGIN\r\n250 8BITMIME\r\n";
    QByteArray authAnswer = "235 2.7.0 Authentication successful\r\n";
    bool endlessGreeting = false;  // "220 " and then a line that never ends
    bool dripEhlo = false;         // "250-" lines every 250 ms, never the last one
    bool dripData = false;         // the same as the answer to the message's final "."
    QList<QByteArray> lines;       // every line received, message data included
    int dripped = 0;
    qint64 endlessSent = 0;

    FakeSmtp() {
        m_server.listen(QHostAddress::LocalHost, 0);
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *s = m_server.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, this, [this, s] { onRead(s); });
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
                if (endlessGreeting) {
                    s->write("220 ");
                    const QByteArray chunk(64 * 1024, 'x');
                    auto more = [this, s, chunk] {
                        while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < (1 << 20) &&
                               endlessSent < (qint64(256) << 20))
                            s->write(chunk);
                    };
                    connect(s, &QTcpSocket::bytesWritten, s, [this, more](qint64 n) {
                        endlessSent += n;
                        more();
                    });
                    more();
                } else {
                    s->write("220 localhost fake ESMTP\r\n");
                }
            }
        });
    }
    int port() const { return m_server.serverPort(); }
    bool received(const QByteArray &prefix) const {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const QByteArray &l) { return l.toUpper().startsWith(prefix); });
    }
    int count(const QByteArray &prefix) const {
        return int(std::count_if(lines.begin(), lines.end(),
                                 [&](const QByteArray &l) { return l.toUpper().startsWith(prefix); }));
    }

private:
    void drip(QTcpSocket *s) {
        auto *timer = new QTimer(s);
        connect(timer, &QTimer::timeout, s, [this, s] {
            ++dripped;
            s->write("250-still thinking\r\n");
        });
        timer->start(250);
    }
    void onRead(QTcpSocket *s) {
        while (s->canReadLine()) {
            const QByteArray line = s->readLine().trimmed();
            lines << line;
            if (m_authSteps > 0) {
                // A SASL answer line: LOGIN asks for the name and then the password.
                if (--m_authSteps > 0)
                    s->write("334 UGFzc3dvcmQ6\r\n");
                else
                    s->write(authAnswer);
                continue;
            }
            if (m_inData) {
                if (line == ".") {
                    m_inData = false;
                    if (dripData)
                        drip(s);
                    else
                        s->write("250 2.0.0 queued\r\n");
                }
                continue;
            }
            const QByteArray word = line.split(' ').first().toUpper();
            if (word == "EHLO" || word == "HELO") {
                if (dripEhlo) {
                    drip(s);
                } else {
                    s->write(ehlo);
                }
            } else if (word == "AUTH") {
                const QList<QByteArray> w = line.simplified().split(' ');
                const QByteArray mech = w.value(1).toUpper();
                m_authSteps = (mech == "LOGIN" ? 2 : mech == "PLAIN" ? 1 : 0) - (w.size() > 2 ? 1 : 0);
                if (m_authSteps > 0)
                    s->write(mech == "LOGIN" && w.size() <= 2 ? "334 VXNlcm5hbWU6\r\n" : "334 \r\n");
                else
                    s->write(authAnswer);
            } else if (word == "DATA") {
                m_inData = true;
                s->write("354 go ahead\r\n");
            } else if (word == "QUIT") {
                s->write("221 bye\r\n");
                s->disconnectFromHost();
                return;
            } else {
                s->write("250 OK\r\n");
            }
        }
    }
    QTcpServer m_server;
    bool m_inData = false;
    int m_authSteps = 0;
};
