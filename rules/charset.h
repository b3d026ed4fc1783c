#pragma once
#include <QByteArray>

// A body in the named charset as UTF-8; UTF-8 bodies and unknown charsets are
// kept byte for byte, bytes the charset does not allow become U+FFFD.
QByteArray DecodeCharset(const QByteArray& body, const QByteArray& charset);

// The charset parameter of a Content-Type value, empty when none.
QByteArray CharsetOf(const QByteArray& contentType);
