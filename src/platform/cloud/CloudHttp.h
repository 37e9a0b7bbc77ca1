#pragma once
// One request to a service, waited for with a time-out. While it runs the window keeps painting
// and taking input, so the user can disconnect or quit; the pages guard themselves against a second
// step starting meanwhile. Answers are size-capped. The time-out counts time without progress: an
// upload or download that keeps moving is never cut, one that stalls is.
#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonObject>
#include <QList>
#include <QNetworkRequest>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

struct HttpAnswer {
    int status = 0;
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool ok() const { return status >= 200 && status < 300; }
    // The value of a header of the answer (name in any case), empty when absent.
    QByteArray header(const QByteArray &name) const {
        for (const auto &h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
};

namespace CloudHttp {
// The manager shared by the service clients.
QNetworkAccessManager *manager();
// Seconds without progress before a request is given up ("Cloud/TimeoutSeconds" in Vantrel.ini,
// default 30).
int timeoutSeconds();
// Largest answer accepted, in bytes (64 MiB: a full-size photo).
constexpr qint64 MaxAnswer = 64ll * 1024 * 1024;
// Uploads at least this large report their progress.
constexpr qint64 ProgressFrom = 256 * 1024;
// The slowest pace, in bytes per second, at which an upload still counts as moving. Bytes the
// socket has taken may still be on their way: each is given the time it needs at this pace.
constexpr qint64 SlowestPace = 4 * 1024;
// At most this much of what the socket took counts as still on its way (one piece of a resumable
// upload), so that a server that stops reading is given up at most a minute after the time-out.
constexpr qint64 DrainAllowance = 256 * 1024;

// Ends every request to service that is being waited for (Disconnect): each raises
// ECloudCancelled. Closing the program ends them too.
void cancel(const QString &service);

// The walk through a listing that follows the service's next-page tokens (or page numbers): it
// ends on an empty token, on a token seen before, and after maxPages pages.
class PageWalk {
public:
    explicit PageWalk(int maxPages) : m_maxPages(maxPages) {}
    // True when the page named by token is to be fetched next.
    bool next(const QString &token);
    // True when the walk ended while the service still offered pages.
    bool cut() const { return m_cut; }
    // Raises ECloudError when the walk was cut: what was listed is not all the service holds.
    void requireComplete(const QString &service, const QString &what) const;

private:
    int m_maxPages;
    int m_pages = 1;
    bool m_cut = false;
    QList<QString> m_seen;
};

// Bytes sent so far and in all, for uploads.
using Progress = std::function<void(qint64 sent, qint64 total)>;
// Where upload progress is shown when the caller names no place of its own (the status line).
void setProgressSink(std::function<void(const QString &text)> sink);
// Hands progress to the caller's callback, else to the status line.
void reportProgress(const QString &service, const Progress &progress, qint64 sent, qint64 total);
// The progress text of an upload to service.
QString progressText(const QString &service, qint64 sent, qint64 total);

// One request that runs while the caller's own event loop runs (the sign-in window). It dies with
// its parent: destroying it aborts the request, and nothing of it runs afterwards.
class Exchange : public QObject {
    Q_OBJECT
public:
    Exchange(const QString &service, QNetworkRequest request, const QByteArray &verb, const QByteArray &body,
             QObject *parent = nullptr);
    ~Exchange() override;
    bool isDone() const { return m_done; }
    // After finished(): the answer, or the reason it failed (empty when an answer came).
    const HttpAnswer &answer() const { return m_answer; }
    const QString &error() const { return m_error; }

signals:
    void finished();
    void uploadProgress(qint64 sent, qint64 total);

private:
    void finish();
    QString m_service;
    HttpAnswer m_answer;
    QString m_error;
    void restartIdle();
    QPointer<QNetworkReply> m_reply;
    QTimer *m_idle = nullptr;
    qint64 m_handed = 0;     // body bytes the socket has taken
    qint64 m_drainedAt = 0;  // when those have gone out at the slowest pace (ms on m_clock)
    QElapsedTimer m_clock;
    bool m_done = false, m_timedOut = false, m_tooLarge = false;
};

// Sends the request and waits. Network failures, time-outs and an owner that goes away (which
// aborts the request) raise ECloudError naming service; cancel() and the program closing raise
// ECloudCancelled; HTTP error statuses are returned for the
// caller to explain. progress, when given, hears how much of the body has gone out.
HttpAnswer send(const QString &service, QNetworkRequest request, const QByteArray &verb,
                const QByteArray &body = QByteArray(), const Progress &progress = {}, QObject *owner = nullptr);
// The size of the next piece of a resumable upload: a multiple of granularity that the rate seen
// so far moves in about a third of the time-out, so every piece shows progress in time.
class PieceSizer {
public:
    explicit PieceSizer(qint64 granularity);
    qint64 next(qint64 remaining) const;
    void done(qint64 bytes, qint64 milliseconds);

private:
    qint64 m_granularity;
    qint64 m_size;
};

// A multipart/form-data body: text fields, then one file part.
QByteArray multipart(const QList<QPair<QByteArray, QByteArray>> &fields, const QByteArray &fileField,
                     const QString &fileName, const QByteArray &fileBytes, const QByteArray &fileType,
                     QByteArray *contentType);

// The answer as a JSON object; anything else raises ECloudError ("... is not JSON", or "... not
// the object expected" for other JSON).
QJsonObject json(const QString &service, const HttpAnswer &answer);
// The service's own reason in an error answer (Google's and Facebook's error.message, OAuth's
// error_description), empty when it gave none.
QString reason(const HttpAnswer &answer);
// An HTTP error status as ECloudError, with the service's own message when it sent one.
[[noreturn]] void fail(const QString &service, const HttpAnswer &answer);
// text ending in exactly one full stop.
QString sentence(QString text);
// The request with the user agent and JSON accept header the clients send.
QNetworkRequest request(const QUrl &url);
}  // namespace CloudHttp
