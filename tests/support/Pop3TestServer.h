#pragma once
// A private Dovecot POP3 server (scripts/test-servers/pop3_server.py) on free loopback ports, for
// tests and benchmarks. Its certificate comes from the test CA of SmtpFixture.h.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#ifndef VANTREL_SOURCE_DIR
#error "VANTREL_SOURCE_DIR must name the source tree"
#endif

// Dovecot with plain POP3 (STLS offered) and POP3S. Messages are delivered into the maildirs.
class Pop3TestServer {
public:
    ~Pop3TestServer() { stop(); }

    // users: "name:password" entries. fixedPop3sPort 0 picks a free port (a fixed one only inside a
    // network namespace of the test's own). False (with error()) when Dovecot does not start.
    bool start(const QString &certPem, const QString &keyPem, const QStringList &users, int fixedPop3sPort = 0) {
        QStringList args{QStringLiteral(VANTREL_SOURCE_DIR "/scripts/test-servers/pop3_server.py"),
                         QStringLiteral("--cert"), certPem, QStringLiteral("--key"), keyPem};
        for (const QString &u : users)
            args << QStringLiteral("--user") << u;
        if (fixedPop3sPort)
            args << QStringLiteral("--pop3s-port") << QString::number(fixedPop3sPort);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start(QStringLiteral("/usr/bin/python3"), args);
        if (!m_proc.waitForStarted(10000)) {
            m_error = QStringLiteral("python3 did not start");
            return false;
        }
        while (!m_proc.canReadLine()) {
            if (!m_proc.waitForReadyRead(60000)) {
                m_error = QStringLiteral("the POP3 test server did not become ready");
                stop();
                return false;
            }
        }
        const QString line = QString::fromUtf8(m_proc.readLine()).trimmed();
        for (const QString &word : line.split(QLatin1Char(' '))) {
            if (word.startsWith(QLatin1String("pop3=")))
                pop3Port = word.mid(5).toInt();
            else if (word.startsWith(QLatin1String("pop3s=")))
                pop3sPort = word.mid(6).toInt();
            else if (word.startsWith(QLatin1String("maildir=")))
                m_maildir = word.mid(8);
        }
        if (!line.startsWith(QLatin1String("READY")) || !pop3Port || !pop3sPort) {
            m_error = QStringLiteral("unexpected answer of the POP3 test server: ") + line;
            stop();
            return false;
        }
        return true;
    }

    void stop() {
        if (m_proc.state() == QProcess::NotRunning)
            return;
        m_proc.closeWriteChannel();  // the server stops when its stdin closes
        if (!m_proc.waitForFinished(20000)) {
            m_proc.terminate();
            if (!m_proc.waitForFinished(10000))
                m_proc.kill();
            m_proc.waitForFinished();
        }
    }

    QString maildir(const QString &user) const { return QString(m_maildir).replace(QLatin1String("%u"), user); }

    // Puts one message into the user's mailbox; later deliveries get higher message numbers.
    bool deliver(const QString &user, const QByteArray &raw) {
        const QString md = maildir(user);
        ++m_serial;
        const QString name =
            QStringLiteral("%1.M%2P%3.vantrel-test").arg(1700000000 + m_serial).arg(m_serial).arg(m_proc.processId());
        QFile f(md + QStringLiteral("/tmp/") + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(raw) != raw.size())
            return false;
        f.close();
        return QFile::rename(f.fileName(), md + QStringLiteral("/new/") + name);
    }

    // Messages the mailbox holds now (delivered or seen, not yet removed).
    int messageCount(const QString &user) const {
        const QString md = maildir(user);
        return int(QDir(md + QStringLiteral("/new")).entryList(QDir::Files).size() +
                   QDir(md + QStringLiteral("/cur")).entryList(QDir::Files).size());
    }

    QString error() const { return m_error; }
    int pop3Port = 0;
    int pop3sPort = 0;

private:
    QProcess m_proc;
    QString m_maildir;
    QString m_error;
    int m_serial = 0;
};
