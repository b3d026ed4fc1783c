#pragma once
#include <QByteArray>
#include <QList>

// The text encodings a playlist file can be written in.
enum class TextEncoding { None, UTF8, UTF16LE, UTF16BE };

// A list of UTF-8 lines with the encoding and mark used when it is written to a file.
struct StringList {
    QList<QByteArray> lines;
    TextEncoding Encoding = TextEncoding::None;
    bool WriteBOM = false;

    int count() const { return int(lines.size()); }
};
