#pragma once
// The loopback end of a browser sign-in: listens on 127.0.0.1, takes the browser's redirect and
// keeps the browser waiting until the sign-in knows how it ended, then tells it in plain words.
// Requests are read with a size cap and a time-out; anything that is not the redirect is turned
// away.
#include <QObject>
#include <QPointer>
#include <QUrlQuery>

class QTcpServer;
class QTcpSocket;

class TLoopbackListener : public QObject {
    Q_OBJECT
public:
    explicit TLoopbackListener(QObject *parent = nullptr);
    ~TLoopbackListener() override;
    // Port 0 takes any free port. False when the port is taken.
    bool listen(quint16 port);
    quint16 port() const;
    // The path the redirect comes to ("/" by default).
    void setPath(const QString &path) { m_path = path; }
    // Answers the browser whose redirect was last handed on, with a page that says text.
    void answer(const QString &text);
    void close();

signals:
    // The query of a redirect to the path. answer() is due, now or when the sign-in has ended.
    void redirected(const QUrlQuery &query);

private:
    void read(QTcpSocket *socket);
    static void reply(QTcpSocket *socket, int status, const QString &text);
    QTcpServer *m_server = nullptr;
    QPointer<QTcpSocket> m_waiting;
    QString m_path = QStringLiteral("/");
};
