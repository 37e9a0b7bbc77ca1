#include "platform/cloud/LoopbackListener.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

namespace {
constexpr int MaxRequest = 16 * 1024;
constexpr int ReadSeconds = 30;
}  // namespace

TLoopbackListener::TLoopbackListener(QObject *parent) : QObject(parent), m_server(new QTcpServer(this)) {
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *s = m_server->nextPendingConnection()) {
            s->setParent(this);
            // A browser that never finishes its request is dropped; one waiting for the outcome
            // of the sign-in is answered when the sign-in ends.
            QTimer::singleShot(ReadSeconds * 1000, s, [this, s] {
                if (s != m_waiting)
                    s->abort();
            });
            connect(s, &QTcpSocket::readyRead, this, [this, s] { read(s); });
            connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        }
    });
}

TLoopbackListener::~TLoopbackListener() {
    if (m_waiting)
        reply(m_waiting, 200, QStringLiteral("Vantrel stopped waiting for this sign-in. Nothing was signed in."));
}

bool TLoopbackListener::listen(quint16 port) { return m_server->listen(QHostAddress(QHostAddress::LocalHost), port); }

quint16 TLoopbackListener::port() const { return m_server->serverPort(); }

void TLoopbackListener::close() { m_server->close(); }

void TLoopbackListener::reply(QTcpSocket *socket, int status, const QString &text) {
    QString html = text.toHtmlEscaped();
    const QByteArray page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Vantrel</title></head><body><p>" + html.toUtf8() +
        "</p></body></html>";
    const QByteArray head =
        "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
        "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nContent-Length: " +
        QByteArray::number(page.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + page);
    // Written now: the listener may be destroyed before the event loop would send it.
    socket->flush();
    socket->disconnectFromHost();
}

void TLoopbackListener::read(QTcpSocket *socket) {
    if (socket->property("handled").toBool()) {
        socket->readAll();
        return;
    }
    if (socket->bytesAvailable() > MaxRequest) {
        socket->abort();
        return;
    }
    if (!socket->canReadLine())
        return;
    // Only the request line matters: "GET /path?query HTTP/1.1".
    const QList<QByteArray> parts = socket->readLine(MaxRequest).trimmed().split(' ');
    socket->setProperty("handled", true);
    if (parts.size() != 3 || parts[0] != "GET" || !parts[2].startsWith("HTTP/1.")) {
        reply(socket, 404, QStringLiteral("Not found."));
        return;
    }
    const QUrl target(QString::fromLatin1(parts[1]));
    if (target.path() != m_path) {
        reply(socket, 404, QStringLiteral("Not found."));
        return;
    }
    if (m_waiting) {  // one sign-in at a time
        reply(socket, 200, QStringLiteral("Vantrel is still finishing an earlier answer of this sign-in."));
        return;
    }
    m_waiting = socket;
    // The answer is form-encoded: "+" stands for a blank (a real "+" comes as %2B).
    QString query = target.query(QUrl::FullyEncoded);
    query.replace(QLatin1Char('+'), QStringLiteral("%20"));
    emit redirected(QUrlQuery(query));
}

void TLoopbackListener::answer(const QString &text) {
    if (!m_waiting)
        return;
    reply(m_waiting, 200, text);
    m_waiting = nullptr;
}
