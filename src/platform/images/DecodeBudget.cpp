#include "platform/images/DecodeBudget.h"

#include <QHash>
#include <QMutex>
#include <QWaitCondition>
#include <list>

namespace Picture {
namespace {

thread_local const Cancellation *t_cancellation = nullptr;
thread_local int t_held = 0;  // reservations this thread holds

struct Waiter {
    qint64 bytes;
    bool helper;
};

struct State {
    QMutex mutex;
    QWaitCondition changed;
    qint64 total = Budget::DefaultBytes;
    qint64 inUse = 0;  // by decodes
    qint64 held = 0;   // by pictures kept
    struct HeldPicture {
        qint64 bytes = 0;
        int holders = 0;
    };
    QHash<qint64, HeldPicture> heldPictures;  // by the picture data's key
    int helpers = 0;
    qint64 peakInUse = 0;
    int peakHelpers = 0;
    std::list<Waiter *> queue;  // in order of arrival

    // A decode larger than the room left runs when no other decode does.
    bool fits(qint64 bytes) const { return inUse + held + bytes <= total || inUse == 0; }

    // First come, first served for memory: a waiter goes only when no earlier one is still
    // waiting for memory, so a large decode is not starved by a stream of small ones. A waiter
    // held back only by the number of helpers does not hold back the others.
    bool mayGo(const Waiter *w) const {
        for (const Waiter *earlier : queue) {
            if (earlier == w)
                break;
            if (!fits(earlier->bytes))
                return false;
        }
        return fits(w->bytes) && (!w->helper || helpers < Budget::MaxHelpers);
    }

    void take(qint64 bytes, bool helper) {
        inUse += bytes;
        peakInUse = qMax(peakInUse, inUse + held);
        if (helper) {
            ++helpers;
            peakHelpers = qMax(peakHelpers, helpers);
        }
    }
};

State &state() {
    static State s;
    return s;
}

}  // namespace

CancellationScope::CancellationScope(const Cancellation &cancel) : m_previous(t_cancellation) {
    t_cancellation = &cancel;
}

CancellationScope::~CancellationScope() { t_cancellation = m_previous; }

const Cancellation *CancellationScope::current() { return t_cancellation; }

namespace Budget {

void setTotal(qint64 bytes) {
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.total = bytes > 0 ? bytes : DefaultBytes;
    s.changed.wakeAll();
}

qint64 total() {
    QMutexLocker lock(&state().mutex);
    return state().total;
}

qint64 inUse() {
    QMutexLocker lock(&state().mutex);
    return state().inUse + state().held;
}

qint64 held() {
    QMutexLocker lock(&state().mutex);
    return state().held;
}

int helpersRunning() {
    QMutexLocker lock(&state().mutex);
    return state().helpers;
}

qint64 peakInUse() {
    QMutexLocker lock(&state().mutex);
    return state().peakInUse;
}

int peakHelpers() {
    QMutexLocker lock(&state().mutex);
    return state().peakHelpers;
}

int waiting() {
    QMutexLocker lock(&state().mutex);
    return int(state().queue.size());
}

void resetPeaks() {
    QMutexLocker lock(&state().mutex);
    state().peakInUse = state().inUse + state().held;
    state().peakHelpers = state().helpers;
}

Reservation::Reservation(qint64 bytes, bool helper, const Cancellation *cancel)
    : m_bytes(qMax<qint64>(0, bytes)), m_helper(helper) {
    State &s = state();
    QMutexLocker lock(&s.mutex);
    if (t_held > 0) {
        // Nested on a thread that already holds room: waiting here could wait on itself.
        s.take(m_bytes, m_helper);
        m_granted = true;
        ++t_held;
        return;
    }
    Waiter self{m_bytes, m_helper};
    s.queue.push_back(&self);
    while (!s.mayGo(&self)) {
        if (cancel && cancel->isCancelled())
            break;
        // Cancelling does not signal the budget; a short wait notices it soon enough.
        s.changed.wait(&s.mutex, 50);
    }
    s.queue.remove(&self);
    if (!(cancel && cancel->isCancelled())) {
        s.take(m_bytes, m_helper);
        m_granted = true;
        ++t_held;
    }
    s.changed.wakeAll();  // the queue changed: a waiter behind this one may go now
}

Reservation::~Reservation() { release(); }

Reservation::Reservation(Reservation &&other) noexcept
    : m_bytes(other.m_bytes), m_helper(other.m_helper), m_granted(other.m_granted) {
    other.m_granted = false;
}

Reservation &Reservation::operator=(Reservation &&other) noexcept {
    if (this != &other) {
        release();
        m_bytes = other.m_bytes;
        m_helper = other.m_helper;
        m_granted = other.m_granted;
        other.m_granted = false;
    }
    return *this;
}

void Reservation::release() {
    if (!m_granted)
        return;
    m_granted = false;
    State &s = state();
    QMutexLocker lock(&s.mutex);
    s.inUse -= m_bytes;
    if (m_helper)
        --s.helpers;
    --t_held;
    s.changed.wakeAll();
}

Held::Held(const QImage &image) {
    if (image.isNull())
        return;
    m_key = image.cacheKey();
    State &s = state();
    QMutexLocker lock(&s.mutex);
    State::HeldPicture &p = s.heldPictures[m_key];
    if (p.holders++ == 0) {
        p.bytes = image.sizeInBytes();
        s.held += p.bytes;
        s.peakInUse = qMax(s.peakInUse, s.inUse + s.held);
    }
}

Held::~Held() { release(); }

Held::Held(Held &&other) noexcept : m_key(other.m_key) { other.m_key = 0; }

Held &Held::operator=(Held &&other) noexcept {
    if (this != &other) {
        release();
        m_key = other.m_key;
        other.m_key = 0;
    }
    return *this;
}

void Held::release() {
    if (!m_key)
        return;
    State &s = state();
    QMutexLocker lock(&s.mutex);
    auto it = s.heldPictures.find(m_key);
    m_key = 0;
    if (it == s.heldPictures.end() || --it->holders > 0)
        return;
    s.held -= it->bytes;
    s.heldPictures.erase(it);
    s.changed.wakeAll();
}

}  // namespace Budget
}  // namespace Picture
