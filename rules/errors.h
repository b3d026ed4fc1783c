#pragma once
#include <QByteArray>
#include <exception>

// A failure meant for the default error report. The message is UTF-8 and is
// kept as bytes, so a zero byte inside it is part of the text.
class SystemError : public std::exception {
public:
    explicit SystemError(const QByteArray& message) : message_(message) {}
    const QByteArray& message() const noexcept { return message_; }
    // Up to the first zero byte only; the report reads message().
    const char* what() const noexcept override { return message_.constData(); }

private:
    QByteArray message_;
};

// A text that is no valid number (percent-decoding).
class EConvertError : public SystemError {
public:
    using SystemError::SystemError;
};
