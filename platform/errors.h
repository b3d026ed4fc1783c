#pragma once
#include <QByteArray>
#include <stdexcept>

// A failure meant for the default error report; the message is UTF-8.
class SystemError : public std::runtime_error {
public:
    explicit SystemError(const QByteArray& message) : std::runtime_error(message.toStdString()) {}
    QByteArray message() const { return QByteArray(what()); }
};

// A text that is no valid number (percent-decoding).
class EConvertError : public SystemError {
public:
    using SystemError::SystemError;
};
