#include "player/BlendWorker.h"

#include "platform/filters/FilterManager.h"
#include "player/Scene3D.h"

#include <QMetaObject>

TBlendWorker::TBlendWorker(QObject *parent) : QObject(parent) {
    m_thread = std::thread([this] { run(); });
}

TBlendWorker::~TBlendWorker() {
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
        ++m_ticket;
    }
    m_wake.notify_all();
    m_thread.join();
}

void TBlendWorker::request(const QString &effect, const QImage &input, const QImage &target, int progress) {
    {
        std::lock_guard lock(m_mutex);
        m_job = Job{effect, input, target, progress, m_ticket};
        m_pending = true;
    }
    m_wake.notify_one();
}

void TBlendWorker::cancel() {
    std::lock_guard lock(m_mutex);
    m_pending = false;
    m_job = Job();
    ++m_ticket;
}

bool TBlendWorker::busy() const {
    std::lock_guard lock(m_mutex);
    return m_pending || m_working;
}

void TBlendWorker::run() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_working = false;  // also after a kind no filter has
            m_wake.wait(lock, [this] { return m_stop || m_pending; });
            if (m_stop)
                return;
            job = std::move(m_job);
            m_job = Job();
            m_pending = false;
            m_working = true;
        }
        // The filter keeps what it prepared for a pair of pictures: it is kept while the kind
        // and the pictures stay.
        if (!m_filter || m_filter->name().compare(job.effect, Qt::CaseInsensitive) != 0)
            m_filter = FilterManager::create(job.effect);
        if (!m_filter)
            continue;
        if (m_filter->value(QStringLiteral("Input")).value<QImage>().cacheKey() != job.input.cacheKey())
            m_filter->setValue(QStringLiteral("Input"), job.input);
        if (m_filter->value(QStringLiteral("Target")).value<QImage>().cacheKey() != job.target.cacheKey())
            m_filter->setValue(QStringLiteral("Target"), job.target);
        m_filter->setValue(QStringLiteral("Progress"), double(job.progress));
        const QImage frame = m_filter->output();
        const Qt3DRender::QTextureImageDataPtr upload = PictureUpload::imageData(frame);
        {
            std::lock_guard lock(m_mutex);
            m_working = false;
        }
        deliver(job.ticket, frame, upload, job.progress);
    }
}

void TBlendWorker::deliver(quint64 ticket, const QImage &frame, const Qt3DRender::QTextureImageDataPtr &upload,
                           int progress) {
    QMetaObject::invokeMethod(
        this,
        [this, ticket, frame, upload, progress] {
            {
                std::lock_guard lock(m_mutex);
                if (ticket != m_ticket)
                    return;  // cancelled since: the blend it belongs to is over
            }
            emit frameReady(frame, upload, progress);
        },
        Qt::QueuedConnection);
}
