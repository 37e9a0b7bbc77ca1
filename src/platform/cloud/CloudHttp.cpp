#include "platform/cloud/CloudHttp.h"

#include "platform/Settings.h"
#include "platform/cloud/CloudError.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QRandomGenerator>
#include <QTimer>

namespace {
// Network failures in words; Qt's own error text can carry the address, and with it a token.
QString networkReason(QNetworkReply::NetworkError e) {
    switch (e) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("the connection was refused");
    case QNetworkReply::RemoteHostClosedError: return QStringLiteral("the server closed the connection");
    case QNetworkReply::HostNotFoundError: return QStringLiteral("the server was not found");
    case QNetworkReply::SslHandshakeFailedError: return QStringLiteral("the secure connection failed");
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError: return QStringLiteral("the network is not available");
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError: return QStringLiteral("the server redirected the request too often or unsafely");
    default: return QStringLiteral("network error %1").arg(int(e));
    }
}
}  // namespace

QNetworkAccessManager *CloudHttp::manager() {
    static QPointer<QNetworkAccessManager> nam;
    if (!nam) {
        nam = new QNetworkAccessManager(QCoreApplication::instance());
        nam->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    }
    return nam;
}

int CloudHttp::timeoutSeconds() { return qBound(1, appSetting(QStringLiteral("Cloud/TimeoutSeconds"), 30).toInt(), 600); }

QNetworkRequest CloudHttp::request(const QUrl &url) {
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vantrel/0.1"));
    r.setRawHeader("Accept", "application/json");
    return r;
}

HttpAnswer CloudHttp::send(const QString &service, QNetworkRequest request, const QByteArray &verb,
                           const QByteArray &body) {
    request.setTransferTimeout(0);  // our own timer covers the whole exchange
    QNetworkReply *reply = manager()->sendCustomRequest(request, verb, body);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false, tooLarge = false;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 received, qint64) {
        if (received > MaxAnswer) {
            tooLarge = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    timer.start(timeoutSeconds() * 1000);
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    reply->deleteLater();
    if (timedOut)
        throw ECloudError(QStringLiteral("%1 did not answer within %2 seconds.").arg(service).arg(timeoutSeconds()));
    if (tooLarge)
        throw ECloudError(QStringLiteral("%1 sent an answer larger than %2 MB.").arg(service).arg(MaxAnswer >> 20));
    HttpAnswer a;
    a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (a.status == 0)
        throw ECloudError(QStringLiteral("%1 cannot be reached: %2.").arg(service, networkReason(reply->error())));
    a.body = reply->readAll();
    a.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    return a;
}

QByteArray CloudHttp::multipart(const QList<QPair<QByteArray, QByteArray>> &fields, const QByteArray &fileField,
                                const QString &fileName, const QByteArray &fileBytes, const QByteArray &fileType,
                                QByteArray *contentType) {
    const QByteArray boundary = "vantrel" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
    QByteArray out;
    for (const auto &f : fields) {
        out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + f.first + "\"\r\n\r\n" + f.second +
               "\r\n";
    }
    QByteArray safeName = fileName.toUtf8();
    safeName.replace('"', '_').replace('\r', '_').replace('\n', '_');
    out += "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + fileField + "\"; filename=\"" + safeName +
           "\"\r\nContent-Type: " + fileType + "\r\n\r\n" + fileBytes + "\r\n--" + boundary + "--\r\n";
    *contentType = "multipart/form-data; boundary=" + boundary;
    return out;
}

QJsonObject CloudHttp::json(const QString &service, const HttpAnswer &answer) {
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject()) {
        QString type = QString::fromLatin1(answer.contentType).section(QLatin1Char(';'), 0, 0).trimmed();
        throw ECloudError(QStringLiteral("%1 sent an answer that is not JSON%2 (HTTP %3).")
                              .arg(service, type.isEmpty() ? QString() : QStringLiteral(" but ") + type.left(60))
                              .arg(answer.status));
    }
    return doc.object();
}

void CloudHttp::fail(const QString &service, const HttpAnswer &answer) {
    QString detail;
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(answer.body, &err);
    if (doc.isObject()) {
        const QJsonObject o = doc.object();
        const QJsonValue e = o.value(QStringLiteral("error"));
        if (e.isObject())
            detail = e.toObject().value(QStringLiteral("message")).toString();
        else if (e.isString())
            detail = o.value(QStringLiteral("error_description")).toString(e.toString());
        if (detail.isEmpty())
            detail = o.value(QStringLiteral("message")).toString();
    }
    QString text = QStringLiteral("%1 refused the request (HTTP %2)").arg(service).arg(answer.status);
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail.left(300);
    throw ECloudError(text + QLatin1Char('.'));
}
