/*
 * Builds one process-wide table of filter kinds on first use, adjustments first and then
 * transitions, and answers every name or category query by a linear, case-insensitive scan over
 * it. Name queries go through findEntry, and create hands the matching entry's info to its
 * factory. The thread count is an atomic setting read by parallelRows, which cuts a row range into
 * bands. Those bands run on the calling thread plus helpers from a shared pool, and the call
 * returns only when all of them are done.
 */
#include "platform/filters/FilterManager.h"
#include "platform/filters/FilterKit_p.h"

#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace {

// The lambda runs once, on the first call, and C++ makes that initialisation thread-safe; the
// vector's order is the order every listing returns.
const std::vector<filterkit::FilterEntry> &registry() {
    static const std::vector<filterkit::FilterEntry> entries = [] {
        std::vector<filterkit::FilterEntry> list;
        filterkit::addAdjustments(list);
        filterkit::addTransitions(list);
        return list;
    }();
    return entries;
}

// If two entries share a name up to case, the first one wins; the pointer refers into the static
// vector and stays valid for the life of the program.
const filterkit::FilterEntry *findEntry(const QString &name) {
    for (const filterkit::FilterEntry &e : registry())
        if (e.info.name.compare(name, Qt::CaseInsensitive) == 0)
            return &e;
    return nullptr;
}

std::atomic<int> g_threadCount{0};  // 0: the machine's ideal count

// Helper threads only; the calling thread always takes part too.
Q_GLOBAL_STATIC(QThreadPool, g_helpers)

}  // namespace

QStringList FilterManager::categories() {
    return {QStringLiteral("ColorAdjust"), QStringLiteral("Sharpen"), QStringLiteral("Transition")};
}

QStringList FilterManager::filterNames(const QString &category) {
    QStringList names;
    for (const filterkit::FilterEntry &e : registry())
        if (e.info.category.compare(category, Qt::CaseInsensitive) == 0)
            names.append(e.info.name);
    return names;
}

QStringList FilterManager::allFilterNames() {
    QStringList names;
    for (const filterkit::FilterEntry &e : registry())
        names.append(e.info.name);
    return names;
}

bool FilterManager::contains(const QString &name) { return findEntry(name) != nullptr; }

QString FilterManager::category(const QString &name) {
    const filterkit::FilterEntry *e = findEntry(name);
    return e ? e->info.category : QString();
}

FilterInfo FilterManager::info(const QString &name) {
    const filterkit::FilterEntry *e = findEntry(name);
    return e ? e->info : FilterInfo();
}

std::unique_ptr<ImageFilter> FilterManager::create(const QString &name) {
    const filterkit::FilterEntry *e = findEntry(name);
    return e ? e->make(e->info) : nullptr;
}

// Zero and negative values are both stored as 0, which threadCount reads as the default.
void FilterManager::setThreadCount(int count) { g_threadCount.store(count > 0 ? count : 0); }

int FilterManager::threadCount() {
    const int n = g_threadCount.load();
    // The max keeps the result at least 1, so parallelRows never divides by zero.
    return n > 0 ? n : std::max(1, QThread::idealThreadCount());
}

void filterkit::parallelRows(int rows, int minBandRows, const std::function<void(int, int)> &fn) {
    if (rows <= 0)
        return;
    const int threads = FilterManager::threadCount();
    minBandRows = std::max(1, minBandRows);
    // A few bands per thread so uneven rows (a circle, a lens) still share out evenly.
    const int bandRows = std::max(minBandRows, (rows + threads * 4 - 1) / (threads * 4));
    const int bands = (rows + bandRows - 1) / bandRows;
    if (threads <= 1 || bands <= 1) {
        fn(0, rows);
        return;
    }

    std::atomic<int> next{0};
    auto work = [&] {
        // Each thread claims the next band index from the shared counter until none are left, so a
        // fast thread simply takes more bands.
        for (int i = next.fetch_add(1); i < bands; i = next.fetch_add(1))
            fn(i * bandRows, std::min(rows, (i + 1) * bandRows));
    };
    // With 4 threads and 16 bands this starts 3 helpers; there are never more helpers than the
    // bands beyond the caller's own.
    const int helpers = std::min(threads, bands) - 1;
    QThreadPool *pool = g_helpers();
    // The pool is only ever grown, never shrunk.
    if (pool->maxThreadCount() < helpers)
        pool->setMaxThreadCount(helpers);
    QSemaphore done;
    for (int i = 0; i < helpers; ++i)
        pool->start([&] {
            work();
            done.release();
        });
    work();
    // The tasks capture locals by reference, so the function must wait for every helper to release
    // before it returns.
    done.acquire(helpers);
}
