#pragma once
#include <QByteArray>
#include <QStringDecoder>
#include <cstdio>
#include <cstdlib>

// A property that does not hold ends the run with the input saved as a crash.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__);                     \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

// The fuzzer's bytes as a byte string (copied: QByteArray keeps a terminating zero).
inline QByteArray fuzzBytes(const unsigned char* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

// Cuts the first part (up to the first separator byte) off the input.
inline QByteArray takePart(QByteArray& input, char separator)
{
    const qsizetype at = input.indexOf(separator);
    if (at < 0) {
        QByteArray all = input;
        input.clear();
        return all;
    }
    QByteArray part = input.left(at);
    input.remove(0, at + 1);
    return part;
}

// True when the text is valid UTF-8 throughout.
inline bool isUtf8(const QByteArray& text)
{
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    (void)decode(text);
    return !decode.hasError();
}
