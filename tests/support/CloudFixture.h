#pragma once
// The application in a temporary working folder whose Vantrel.ini points the photo services at a
// local stand-in (fake_services.py, run with /usr/bin/python3 on a free port), and a "browser"
// that follows the sign-in page's redirect back to the loopback listener.
#include "AppFixture.h"
#include "sharing/CloudPages.h"
#include "sharing/ShareTab.h"

#include <QApplication>
#include <QDesktopServices>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTest>
#include <QTimer>

namespace cloudtest {

// Plays the user's browser: opens the address, follows redirects to the loopback listener, and
// closes the sign-in window afterwards when asked (as a user giving up would).
class Browser : public QObject {
    Q_OBJECT
public:
    Browser() {
        QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open");
    }
    ~Browser() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    }
    QList<QUrl> opened;
    QList<QUrl> visited;
    QStringList pages;              // the text of each page the browser ended on
    bool closeWindowAfter = false;  // close "Authorize" once the redirect has been delivered
    bool stayAway = false;          // the user never signs in

public slots:
    void open(const QUrl &url) {
        opened << url;
        if (!stayAway)
            QTimer::singleShot(0, this, [this, url] { visit(url, 0); });
        else if (closeWindowAfter)
            QTimer::singleShot(0, this, [] { closeAuthorize(); });
    }

private:
    static void closeAuthorize() {
        if (QWidget *w = QApplication::activeModalWidget())
            w->close();
    }
    void visit(const QUrl &url, int depth) {
        visited << url;
        QNetworkRequest r(url);
        r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply *reply = m_nam.get(r);
        connect(reply, &QNetworkReply::finished, this, [this, reply, url, depth] {
            reply->deleteLater();
            const QUrl next = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            if (next.isValid() && depth < 5) {
                visit(url.resolved(next), depth + 1);
                return;
            }
            pages << QString::fromUtf8(reply->readAll());
            if (closeWindowAfter)
                QTimer::singleShot(200, this, [] { closeAuthorize(); });
        });
    }
    QNetworkAccessManager m_nam;
};

class Services {
public:
    explicit Services(const QString &pictures) {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(FAKE_SERVICES), pictures});
        if (!m_process.waitForStarted(20000) || !m_process.waitForReadyRead(20000))
            qFatal("the stand-in services did not start");
        const QByteArray line = m_process.readLine().trimmed();
        port = line.mid(5).toInt();
        if (!line.startsWith("port ") || port <= 0)
            qFatal("unexpected first line from the stand-in: %s", line.constData());
    }
    ~Services() {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port); }
    // Sends steering values (JSON object text).
    void control(const QByteArray &json) { call("POST", "/_control", json); }
    // Requests the stand-in received whose path starts with prefix.
    int requests(const QString &prefix) {
        int n = 0;
        for (const QJsonValue &v : log())
            n += v.toObject().value("path").toString().startsWith(prefix) ? 1 : 0;
        return n;
    }
    // Every request the stand-in received.
    QJsonArray log() { return QJsonDocument::fromJson(call("GET", "/_log")).array(); }
    // The messages the Gmail stand-in was asked to send, as its MIME parser read them.
    QJsonArray gmailSent() { return QJsonDocument::fromJson(call("GET", "/_gmail_sent")).array(); }
    int port = 0;

private:
    QByteArray call(const QByteArray &verb, const QString &path, const QByteArray &body = QByteArray()) {
        QNetworkAccessManager nam;
        QNetworkRequest r(QUrl(base() + path));
        r.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/json"));
        QNetworkReply *reply = nam.sendCustomRequest(r, verb, body);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->deleteLater();
        return reply->readAll();
    }
    QProcess m_process;
};

// Vantrel.ini for the stand-in at base.
inline QByteArray settingsFor(const QString &base, int timeoutSeconds = 20, bool withKeys = true) {
    QByteArray ini = "[Cloud]\nTimeoutSeconds=" + QByteArray::number(timeoutSeconds) + "\n";
    ini += "[Google]\n";
    if (withKeys)
        ini += "ClientId=test-client.apps.example\nClientSecret=test-client-secret\n";
    ini += "AuthUrl=" + base.toUtf8() + "/google/auth\nTokenUrl=" + base.toUtf8() +
           "/google/token\nApiUrl=" + base.toUtf8() + "/google/\nCallbackPort=0\n";
    ini += "[GMail]\nApiUrl=" + base.toUtf8() + "/gmail/\nCallbackPort=0\n";
    ini += "[Flickr]\n";
    if (withKeys)
        ini += "ApiKey=0123456789abcdef0123456789abcdef\nApiSecret=fedcba9876543210\n";
    ini += "RestUrl=" + base.toUtf8() + "/flickr/services/rest/\nUploadUrl=" + base.toUtf8() +
           "/flickr/services/upload/\nOAuthUrl=" + base.toUtf8() + "/flickr/services/oauth/\nCallbackPort=0\n";
    ini += "[Facebook]\nClientId=123456789012345\nClientSecret=0123456789abcdef0123456789abcdef\nAuthUrl=" +
           base.toUtf8() + "/facebook/auth\nTokenUrl=" + base.toUtf8() + "/facebook/token\nGraphUrl=" + base.toUtf8() +
           "/facebook/\nCallbackPort=0\n";
    return ini;
}

inline void writeText(const QString &path, const QByteArray &text) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    f.write(text);
}

// Pictures the stand-in serves: two real JPEG photos and a file that is not a picture.
inline QString writePictures(const QString &folder) {
    QDir().mkpath(folder);
    QImage beach(320, 200, QImage::Format_RGB32);
    beach.fill(QColor(30, 140, 220));
    beach.save(folder + "/beach.jpg", "JPEG");
    beach.save(folder + "/thumb-beach.jpg", "JPEG");
    QImage hills(300, 240, QImage::Format_RGB32);
    hills.fill(QColor(60, 170, 70));
    hills.save(folder + "/hills.jpg", "JPEG");
    writeText(folder + "/notapicture.txt", "<html>this is not a picture</html>");
    return folder;
}

}  // namespace cloudtest
