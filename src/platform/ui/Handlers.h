#pragma once
// Default error handling for event handlers: an error raised inside a handler stops that
// handler and its text is shown once, through the dialog seam.
#include "platform/Errors.h"
#include "platform/ui/Dialogs.h"

#include <QObject>
#include <exception>
#include <functional>
#include <type_traits>
#include <utility>

namespace Handlers {
// Shows the text of the error currently being handled. Call only inside a catch block.
void reportCurrentException();

// Runs f; any error it raises is reported and swallowed. Returns false when f raised.
template <typename F>
bool guarded(F &&f) {
    try {
        std::forward<F>(f)();
        return true;
    } catch (...) {
        reportCurrentException();
        return false;
    }
}

// Runs f and ignores any error: for steps whose failure does not matter.
template <typename F>
void ignoringErrors(F &&f) {
    try {
        std::forward<F>(f)();
    } catch (...) {}
}

namespace detail {
// Calls handler with the signal's arguments, or with none when it takes none. Each call is
// spelled in this template's parameters, so the branch not taken is never compiled.
template <typename Handler, typename Receiver, typename... Args>
void invokeHandler(const Handler &handler, [[maybe_unused]] Receiver *receiver, Args &&...args) {
    if constexpr (std::is_member_function_pointer_v<Handler>) {
        if constexpr (std::is_invocable_v<Handler, Receiver *, Args &&...>)
            std::invoke(handler, receiver, std::forward<Args>(args)...);
        else
            std::invoke(handler, receiver);
    } else {
        if constexpr (std::is_invocable_v<Handler, Args &&...>)
            std::invoke(handler, std::forward<Args>(args)...);
        else
            std::invoke(handler);
    }
}
}  // namespace detail

// Connects signal to a handler (member function or callable) that runs under the default error
// handling. A handler that takes no arguments ignores the signal's.
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection bind(Sender *sender, Signal signal, Receiver *receiver, Handler handler) {
    return QObject::connect(sender, signal, receiver, [receiver, handler](auto &&...args) {
        guarded([&] { detail::invokeHandler(handler, receiver, std::forward<decltype(args)>(args)...); });
    });
}
}  // namespace Handlers
