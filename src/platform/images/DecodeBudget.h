#pragma once
// One memory budget for every picture decode in flight in the program, the WMP helper
// processes included. A decode reserves what it will need before it allocates anything of the
// picture's size and waits, in order of arrival, until the budget has room; a decode larger than
// the whole budget runs alone. The pictures the program keeps (Held) count against the same
// budget. At most MaxHelpers WMP helpers run at once. A decode that nobody
// waits for any more is cancelled through its Cancellation, also while it waits for room.
#include <QImage>
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <memory>

namespace Picture {

// Shared by copies: cancel() on one is seen by all. A default one is never cancelled unless
// cancel() is called on it or on a copy.
class Cancellation {
public:
    Cancellation() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}
    void cancel() const { m_flag->store(true); }
    bool isCancelled() const { return m_flag->load(); }
    bool operator==(const Cancellation &other) const { return m_flag == other.m_flag; }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

// While it lives, decodes on this thread that are given no Cancellation of their own use this
// one (for loaders called through an interface that has no place for it, such as a tile list's).
class CancellationScope {
public:
    explicit CancellationScope(const Cancellation &cancel);
    ~CancellationScope();
    CancellationScope(const CancellationScope &) = delete;
    CancellationScope &operator=(const CancellationScope &) = delete;
    static const Cancellation *current();

private:
    const Cancellation *m_previous;
};

namespace Budget {

// Default total: what all decodes in flight may reserve together.
constexpr qint64 DefaultBytes = qint64(768) * 1024 * 1024;
constexpr int MaxHelpers = 2;

void setTotal(qint64 bytes);  // for tests and benchmarks; <= 0 restores the default
qint64 total();
qint64 inUse();        // reserved now, pictures held included
qint64 held();         // what the pictures held take now
int helpersRunning();  // helper reservations held now
qint64 peakInUse();    // the most reserved at once since resetPeaks()
int peakHelpers();     // the most helper reservations held at once since resetPeaks()
int waiting();         // reservations waiting for room now
void resetPeaks();

// A reservation of memory (and, for a WMP helper, one of the helper places), released when it
// is destroyed, whichever way the decode ends. A thread that already holds one is granted a
// nested one at once (counted, never waited for), so no decode can wait on itself.
class Reservation {
public:
    Reservation() = default;
    // Waits for room; false from granted() when cancel was cancelled first.
    Reservation(qint64 bytes, bool helper, const Cancellation *cancel);
    ~Reservation();
    Reservation(Reservation &&other) noexcept;
    Reservation &operator=(Reservation &&other) noexcept;
    Reservation(const Reservation &) = delete;
    Reservation &operator=(const Reservation &) = delete;

    bool granted() const { return m_granted; }
    qint64 bytes() const { return m_bytes; }
    void release();

private:
    qint64 m_bytes = 0;
    bool m_helper = false;
    bool m_granted = false;
};

// A picture the program keeps (shown in a box, cached for a show): its bytes count against the
// budget while it is held, once however many hold the same picture data. Taken at once, never
// waited for, so the GUI thread may hold pictures; decodes wait for the room it takes instead.
class Held {
public:
    Held() = default;
    explicit Held(const QImage &image);
    ~Held();
    Held(Held &&other) noexcept;
    Held &operator=(Held &&other) noexcept;
    Held(const Held &) = delete;
    Held &operator=(const Held &) = delete;
    void release();

private:
    qint64 m_key = 0;
};

}  // namespace Budget
}  // namespace Picture
