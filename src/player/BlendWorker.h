#pragma once
// Transition frames made away from the main thread: while one frame of a blend is on the
// screen, the next is filtered and turned into the bytes the graphics card takes. The main
// thread only hands the finished frame to the carrier's texture and the previews.
#include <QImage>
#include <QObject>
#include <QString>

#include <Qt3DRender/QTextureImageData>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class ImageFilter;

class TBlendWorker : public QObject {
    Q_OBJECT
public:
    explicit TBlendWorker(QObject *parent = nullptr);
    ~TBlendWorker() override;

    // Asks for the frame of the transition named effect from input to target at progress
    // (0..100). A request not yet started gives way to this one; the frame arrives through
    // frameReady on the thread that owns the worker.
    void request(const QString &effect, const QImage &input, const QImage &target, int progress);
    // Forgets what was asked: nothing asked before arrives any more.
    void cancel();
    // True while a frame is asked for or being made.
    bool busy() const;

signals:
    // The frame, the texture data made from it, and the progress it shows.
    void frameReady(const QImage &frame, Qt3DRender::QTextureImageDataPtr upload, int progress);

private:
    struct Job {
        QString effect;
        QImage input, target;
        int progress = 0;
        quint64 ticket = 0;
    };
    void run();
    void deliver(quint64 ticket, const QImage &frame, const Qt3DRender::QTextureImageDataPtr &upload, int progress);

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    bool m_pending = false;
    bool m_working = false;
    Job m_job;
    quint64 m_ticket = 0;                   // counts cancels: frames asked for before one are dropped on arrival
    std::unique_ptr<ImageFilter> m_filter;  // used by the worker thread only
    std::thread m_thread;
};
