#pragma once
#include "rules/stringlist.h"

#include <QByteArray>
#include <QString>
#include <QStringEncoder>

// Text in UTF-16 of the given byte order (UTF16LE or UTF16BE), without a mark.
inline QByteArray utf16(const QString& text, TextEncoding encoding)
{
    QStringEncoder encode(encoding == TextEncoding::UTF16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return encode(text);
}
