#pragma once
// Error types raised by the application's routines. A handler does not catch them: the
// default handler (platform/ui) shows the text and the handler stops there.
#include <QString>
#include <stdexcept>

class EAppError : public std::runtime_error {
public:
    explicit EAppError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    QString message() const { return m_message; }

private:
    QString m_message;
};

// A table file that cannot be read, written or used as asked.
class EDataSetError : public EAppError {
public:
    using EAppError::EAppError;
};

// A file or folder that cannot be created, read or written.
class EInOutError : public EAppError {
public:
    using EAppError::EAppError;
};
