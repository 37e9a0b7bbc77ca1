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
#include <QRegularExpression>
#include <QTimer>

#include <limits>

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
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("the server redirected the request too often or unsafely");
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

int CloudHttp::timeoutSeconds() {
    return qBound(1, appSetting(QStringLiteral("Cloud/TimeoutSeconds"), 30).toInt(), 600);
}

namespace {
std::function<void(const QString &)> &progressSink() {
    static std::function<void(const QString &)> sink;
    return sink;
}
}  // namespace

void CloudHttp::setProgressSink(std::function<void(const QString &)> sink) { progressSink() = std::move(sink); }

void CloudHttp::reportProgress(const QString &service, const Progress &progress, qint64 sent, qint64 total) {
    if (progress)
        progress(sent, total);
    else if (progressSink())
        progressSink()(progressText(service, sent, total));
}

QString CloudHttp::progressText(const QString &service, qint64 sent, qint64 total) {
    const int percent = total > 0 ? int(qBound<qint64>(qint64(0), sent * 100 / total, qint64(100))) : 0;
    return QStringLiteral("Sending to %1: %2% of %3 MB")
        .arg(service)
        .arg(percent)
        .arg(double(total) / (1024 * 1024), 0, 'f', 1);
}

QNetworkRequest CloudHttp::request(const QUrl &url) {
    QNetworkRequest r(url);
    r.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Vantrel/0.1"));
    r.setRawHeader("Accept", "application/json");
    return r;
}

CloudHttp::Exchange::Exchange(const QString &service, QNetworkRequest request, const QByteArray &verb,
                              const QByteArray &body, QObject *parent)
    : QObject(parent), m_service(service) {
    request.setTransferTimeout(0);  // our own timer counts the time without progress
    m_reply = manager()->sendCustomRequest(request, verb, body);
    m_clock.start();
    m_idle = new QTimer(this);
    m_idle->setSingleShot(true);
    connect(m_idle, &QTimer::timeout, this, [this] {
        m_timedOut = true;
        if (m_reply)
            m_reply->abort();
    });
    connect(m_reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64 total) {
        // The socket takes a piece at once and drains it at the line's pace; what it took is
        // given the time to go out at the slowest pace before the silence counts.
        if (sent > m_handed) {
            const qint64 now = m_clock.elapsed();
            m_drainedAt = qMin(qMax(m_drainedAt, now) + (sent - m_handed) * 1000 / SlowestPace,
                               now + DrainAllowance * 1000 / SlowestPace);
            m_handed = sent;
        }
        restartIdle();
        emit uploadProgress(sent, total);
    });
    connect(m_reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64) {
        restartIdle();
        if (received > MaxAnswer) {
            m_tooLarge = true;
            m_reply->abort();
        }
    });
    connect(m_reply, &QNetworkReply::finished, this, &Exchange::finish);
    restartIdle();
}

void CloudHttp::Exchange::restartIdle() {
    const qint64 draining = qMax<qint64>(0, m_drainedAt - m_clock.elapsed());
    m_idle->start(int(qMin<qint64>(draining + qint64(timeoutSeconds()) * 1000, std::numeric_limits<int>::max())));
}

CloudHttp::Exchange::~Exchange() {
    if (m_reply) {
        m_reply->disconnect(this);
        if (!m_reply->isFinished())
            m_reply->abort();
        m_reply->deleteLater();
    }
}

void CloudHttp::Exchange::finish() {
    if (m_done || !m_reply)
        return;
    m_done = true;
    m_idle->stop();
    QNetworkReply *reply = m_reply;
    if (m_timedOut) {
        m_error = QStringLiteral("%1 did not answer within %2 seconds.").arg(m_service).arg(timeoutSeconds());
    } else if (m_tooLarge) {
        m_error = QStringLiteral("%1 sent an answer larger than %2 MB.").arg(m_service).arg(MaxAnswer >> 20);
    } else {
        m_answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (m_answer.status == 0) {
            m_error = QStringLiteral("%1 cannot be reached: %2.").arg(m_service, networkReason(reply->error()));
        } else {
            m_answer.body = reply->readAll();
            m_answer.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            m_answer.headers = reply->rawHeaderPairs();
        }
    }
    emit finished();
}

namespace {
// The requests being waited for, so that cancel() can end them.
struct Waiter {
    QString service;
    QEventLoop *loop;
    bool cancelled;
};
QList<Waiter *> &waiters() {
    static QList<Waiter *> list;
    return list;
}
}  // namespace

void CloudHttp::cancel(const QString &service) {
    for (Waiter *w : waiters())
        if (w->service == service) {
            w->cancelled = true;
            w->loop->quit();
        }
}

HttpAnswer CloudHttp::send(const QString &service, QNetworkRequest request, const QByteArray &verb,
                           const QByteArray &body, const Progress &progress, QObject *owner) {
    QEventLoop loop;
    Exchange x(service, request, verb, body);
    Waiter waiter{service, &loop, false};
    waiters().append(&waiter);
    struct Unlist {
        Waiter *w;
        ~Unlist() { waiters().removeOne(w); }
    } unlist{&waiter};
    bool ownerGone = false;
    QMetaObject::Connection ownerWatch;
    if (owner)
        ownerWatch = QObject::connect(owner, &QObject::destroyed, &loop, [&] {
            ownerGone = true;
            loop.quit();
        });
    const bool report = body.size() >= ProgressFrom;
    QObject::connect(&x, &Exchange::uploadProgress, &loop, [&](qint64 sent, qint64 total) {
        if (report && total > 0)
            reportProgress(service, progress, sent, total);
    });
    QObject::connect(&x, &Exchange::finished, &loop, &QEventLoop::quit);
    if (!x.isDone())
        loop.exec();
    QObject::disconnect(ownerWatch);
    if (ownerGone)
        throw ECloudError(QStringLiteral("The request to %1 was cancelled.").arg(service));
    // Cancelled, or the program is closing (which ends every event loop).
    if (waiter.cancelled || !x.isDone())
        throw ECloudCancelled(QStringLiteral("The request to %1 was cancelled.").arg(service));
    if (!x.error().isEmpty())
        throw ECloudError(x.error());
    return x.answer();
}

CloudHttp::PieceSizer::PieceSizer(qint64 granularity)
    : m_granularity(qMax<qint64>(granularity, 1)), m_size(qMax<qint64>(granularity, 1)) {}

qint64 CloudHttp::PieceSizer::next(qint64 remaining) const { return qMin(remaining, m_size); }

void CloudHttp::PieceSizer::done(qint64 bytes, qint64 milliseconds) {
    if (bytes <= 0)
        return;
    const double perMs = double(bytes) / double(qMax<qint64>(milliseconds, 1));
    const double target = perMs * timeoutSeconds() * 1000.0 / 3.0;
    const qint64 pieces = qBound<qint64>(1, qint64(target / double(m_granularity)), (16ll << 20) / m_granularity + 1);
    m_size = pieces * m_granularity;
}

bool CloudHttp::PageWalk::next(const QString &token) {
    if (token.isEmpty())
        return false;
    if (m_seen.contains(token) || m_pages >= m_maxPages) {
        m_cut = true;
        return false;
    }
    m_seen.append(token);
    ++m_pages;
    return true;
}

void CloudHttp::PageWalk::requireComplete(const QString &service, const QString &what) const {
    if (m_cut)
        throw ECloudError(QStringLiteral("%1 kept offering further pages of %2; Vantrel stopped after %3 pages, so the "
                                         "list shows only part of them.")
                              .arg(service, what)
                              .arg(m_pages));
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
    if (err.error == QJsonParseError::NoError && !doc.isObject())
        throw ECloudError(
            QStringLiteral("%1 sent JSON that is not the object expected (HTTP %2).").arg(service).arg(answer.status));
    if (err.error != QJsonParseError::NoError) {
        QString type = QString::fromLatin1(answer.contentType).section(QLatin1Char(';'), 0, 0).trimmed();
        throw ECloudError(QStringLiteral("%1 sent an answer that is not JSON%2 (HTTP %3).")
                              .arg(service, type.isEmpty() ? QString() : QStringLiteral(" but ") + type.left(60))
                              .arg(answer.status));
    }
    return doc.object();
}

QString CloudHttp::reason(const HttpAnswer &answer) {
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
    // Only printable text of reasonable length reaches a message box.
    detail.remove(QRegularExpression(QStringLiteral("[\\x00-\\x1f\\x7f]")));
    return detail.trimmed().left(300);
}

QString CloudHttp::sentence(QString text) {
    text = text.trimmed();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text + QLatin1Char('.');
}

void CloudHttp::fail(const QString &service, const HttpAnswer &answer) {
    const QString detail = reason(answer);
    QString text = QStringLiteral("%1 refused the request (HTTP %2)").arg(service).arg(answer.status);
    if (!detail.isEmpty())
        text += QStringLiteral(": ") + detail;
    throw ECloudError(sentence(text));
}
