#pragma once
// Runs a piece of work off the GUI thread and waits for it while the event loop turns: the one
// way a handler waits for slow work (a mail server, an unpack, a table save) without freezing
// the windows.
#include <QEventLoop>
#include <QFutureWatcher>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace OffThread {

// Whether clicks and keys reach the windows while the work runs. Painting and timers go on in
// both cases.
enum class Input {
    Passes,  // the caller has disabled whatever must not be used meanwhile
    Held,    // user input waits until the work is done
};

struct Wait {
    Input input = Input::Passes;
    // The pool the work runs in; nullptr takes the global pool.
    QThreadPool *pool = nullptr;
    // Asks the work to end soon. Called on the GUI thread when the wait is ended from outside
    // (the program quits: QCoreApplication::exit ends every running event loop), before waiting
    // for the work to return.
    std::function<void()> cancel;
};

// Runs work() on a worker thread and turns the event loop until it returns. Returns its result;
// an exception it raises is raised again here. When the program quits meanwhile, wait.cancel is
// called and the work is still waited for, so nothing it uses on the caller's stack goes away
// under it.
template <typename Work>
auto run(Work &&work, const Wait &wait = {}) -> std::invoke_result_t<Work &> {
    using Result = std::invoke_result_t<Work &>;
    using Stored = std::conditional_t<std::is_void_v<Result>, bool, Result>;
    std::optional<Stored> result;
    std::exception_ptr failure;
    auto task = [&work, &result, &failure] {
        try {
            if constexpr (std::is_void_v<Result>) {
                work();
                result.emplace(true);
            } else {
                result.emplace(work());
            }
        } catch (...) {
            failure = std::current_exception();
        }
    };
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(wait.pool ? QtConcurrent::run(wait.pool, task) : QtConcurrent::run(task));
    if (!watcher.isFinished())
        loop.exec(wait.input == Input::Held ? QEventLoop::ExcludeUserInputEvents : QEventLoop::AllEvents);
    if (!watcher.isFinished() && wait.cancel)
        wait.cancel();
    watcher.waitForFinished();
    if (failure)
        std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>)
        return std::move(*result);
}

}  // namespace OffThread
