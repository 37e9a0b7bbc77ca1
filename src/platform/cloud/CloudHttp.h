#pragma once
// One request to a service, waited for with a time-out. While it runs the windows keep painting,
// but user input waits, so a handler still reads as one step (the request "blocks" the window
// without freezing it). Answers are size-capped.
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QPair>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;

struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    bool ok() const { return status >= 200 && status < 300; }
};

namespace CloudHttp {
// The manager shared by the service clients.
QNetworkAccessManager *manager();
// Seconds before a request is given up ("Cloud/TimeoutSeconds" in Vantrel.ini, default 30).
int timeoutSeconds();
// Largest answer accepted, in bytes (64 MiB: a full-size photo).
constexpr qint64 MaxAnswer = 64ll * 1024 * 1024;

// Sends the request and waits. Network failures and time-outs raise ECloudError naming service;
// HTTP error statuses are returned for the caller to explain.
HttpAnswer send(const QString &service, QNetworkRequest request, const QByteArray &verb,
                const QByteArray &body = QByteArray());
// A multipart/form-data body: text fields, then one file part.
QByteArray multipart(const QList<QPair<QByteArray, QByteArray>> &fields, const QByteArray &fileField,
                     const QString &fileName, const QByteArray &fileBytes, const QByteArray &fileType,
                     QByteArray *contentType);

// The answer as a JSON object; anything else raises ECloudError ("... is not JSON").
QJsonObject json(const QString &service, const HttpAnswer &answer);
// An HTTP error status as ECloudError, with the service's own message when it sent one.
[[noreturn]] void fail(const QString &service, const HttpAnswer &answer);
// The request with the user agent and JSON accept header the clients send.
QNetworkRequest request(const QUrl &url);
}  // namespace CloudHttp
