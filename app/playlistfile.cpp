#include "app/playlistfile.h"

#include "platform/errors.h"
#include "platform/texts.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const QByteArray utf8Mark("\xEF\xBB\xBF", 3);
const QByteArray utf16LEMark("\xFF\xFE", 2);
const QByteArray utf16BEMark("\xFE\xFF", 2);

QStringConverter::Encoding converterFor(TextEncoding encoding)
{
    return encoding == TextEncoding::UTF16BE ? QStringConverter::Utf16BE : QStringConverter::Utf16LE;
}

QByteArray fromUtf16(QByteArrayView bytes, TextEncoding encoding)
{
    // The mark is already cut off; a further U+FEFF is text and stays.
    QStringDecoder decode(converterFor(encoding),
                          QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    const QString text = decode(bytes);
    return text.toUtf8();
}

// CR LF, a lone CR and a lone LF each end a line; a final line end adds no empty line.
// Line ends are found with memchr, as a byte loop costs more than the file's read.
QList<QByteArray> cutLines(const QByteArray& text)
{
    const char* data = text.constData();
    const qsizetype size = text.size();
    QList<QByteArray> lines;
    lines.reserve(std::count(data, data + size, '\n') + 1);
    qsizetype start = 0;
    while (start < size) {
        const char* lf = static_cast<const char*>(std::memchr(data + start, '\n', size_t(size - start)));
        const qsizetype end = lf ? lf - data : size;
        // Each CR before the LF ends a line too; one right before it is part of its CR LF.
        while (const char* cr = static_cast<const char*>(std::memchr(data + start, '\r', size_t(end - start)))) {
            lines.append(QByteArray(data + start, cr - data - start));
            start = cr - data + 1;
            if (start == end && lf)
                ++start;
            if (start > end)
                break;
        }
        if (start > end || (start == end && !lf))
            continue;
        lines.append(QByteArray(data + start, end - start));
        start = end + 1;
    }
    return lines;
}

SystemError openError(const QByteArray& fileName, const QByteArray& reason)
{
    return SystemError("Unable to open file \"" + fileName + "\": " + reason);
}

SystemError createError(const QByteArray& fileName, const QString& reason)
{
    return SystemError("Unable to create file \"" + fileName + "\": " + fromShown(reason));
}

} // namespace

StringList ParsePlaylistText(const QByteArray& bytes)
{
    StringList list;
    if (bytes.startsWith(utf16LEMark)) {
        list.Encoding = TextEncoding::UTF16LE;
        list.WriteBOM = true;
        list.lines = cutLines(fromUtf16(QByteArrayView(bytes).sliced(2), TextEncoding::UTF16LE));
    } else if (bytes.startsWith(utf16BEMark)) {
        list.Encoding = TextEncoding::UTF16BE;
        list.WriteBOM = true;
        list.lines = cutLines(fromUtf16(QByteArrayView(bytes).sliced(2), TextEncoding::UTF16BE));
    } else if (bytes.startsWith(utf8Mark)) {
        list.Encoding = TextEncoding::UTF8;
        list.WriteBOM = true;
        list.lines = cutLines(bytes.sliced(3));
    } else {
        // Unmarked files are taken byte for byte, valid UTF-8 or not.
        list.Encoding = TextEncoding::UTF8;
        list.lines = cutLines(bytes);
    }
    return list;
}

QByteArray PlaylistFileBytes(const StringList& list)
{
    if (list.Encoding == TextEncoding::UTF16LE || list.Encoding == TextEncoding::UTF16BE) {
        QString text;
        for (const QByteArray& line : list.lines) {
            text += QString::fromUtf8(line);
            text += QLatin1String("\r\n");
        }
        QStringEncoder encode(converterFor(list.Encoding), QStringConverter::Flag::Stateless);
        QByteArray out;
        if (list.WriteBOM)
            out = list.Encoding == TextEncoding::UTF16LE ? utf16LEMark : utf16BEMark;
        out += encode(text);
        return out;
    }
    qsizetype size = list.WriteBOM ? utf8Mark.size() : 0;
    for (const QByteArray& line : list.lines)
        size += line.size() + 2;
    QByteArray out;
    out.reserve(size);
    if (list.WriteBOM)
        out += utf8Mark;
    for (const QByteArray& line : list.lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}

StringList LoadPlaylistFile(const QByteArray& fileName)
{
    const QString name = QFile::decodeName(fileName);
    // Only regular files are read: a folder cannot be, and a device or pipe may never end.
    const QFileInfo info(name);
    if (info.exists() && !info.isFile())
        throw openError(fileName, info.isDir() ? QByteArray(std::strerror(EISDIR)) : "Not a regular file");
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        throw openError(fileName, fromShown(file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw SystemError("Stream read error");
    return ParsePlaylistText(bytes);
}

void SavePlaylistFile(const StringList& list, const QByteArray& fileName)
{
    const QByteArray bytes = PlaylistFileBytes(list);
    // Written beside the target and renamed over it at the end, so a failed
    // write never destroys the file that was there.
    QSaveFile file(QFile::decodeName(fileName));
    if (!file.open(QIODevice::WriteOnly))
        throw createError(fileName, file.errorString());
    if (file.write(bytes) != bytes.size())
        throw SystemError("Stream write error");
    if (!file.commit()) {
        if (file.error() == QFileDevice::WriteError)
            throw SystemError("Stream write error");
        throw createError(fileName, file.errorString());
    }
}
