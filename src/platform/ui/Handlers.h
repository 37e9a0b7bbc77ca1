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

// Connects signal to a handler (member function or callable) that runs under the default error
// handling. A handler that takes no arguments ignores the signal's.
template <typename Sender, typename Signal, typename Receiver, typename Handler>
QMetaObject::Connection bind(Sender *sender, Signal signal, Receiver *receiver, Handler handler) {
    return QObject::connect(sender, signal, receiver, [receiver, handler](auto &&...args) {
        guarded([&] {
            if constexpr (std::is_member_function_pointer_v<Handler>) {
                if constexpr (std::is_invocable_v<Handler, Receiver *, decltype(args)...>)
                    std::invoke(handler, receiver, std::forward<decltype(args)>(args)...);
                else
                    std::invoke(handler, receiver);
            } else {
                if constexpr (std::is_invocable_v<Handler, decltype(args)...>)
                    std::invoke(handler, std::forward<decltype(args)>(args)...);
                else
                    std::invoke(handler);
            }
        });
    });
}
}  // namespace Handlers
