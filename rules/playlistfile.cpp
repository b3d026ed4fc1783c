#include "rules/playlistfile.h"

#include "rules/utf8.h"

#include <algorithm>

namespace {

const QByteArray utf8Mark("\xEF\xBB\xBF", 3);
const QByteArray utf16LEMark("\xFF\xFE", 2);
const QByteArray utf16BEMark("\xFE\xFF", 2);

const char replacement[] = "\xEF\xBF\xBD"; // U+FFFD

char* putUtf8(char* o, char32_t c)
{
    if (c < 0x80) {
        *o++ = char(c);
    } else if (c < 0x800) {
        *o++ = char(0xC0 | (c >> 6));
        *o++ = char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *o++ = char(0xE0 | (c >> 12));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
    } else {
        *o++ = char(0xF0 | (c >> 18));
        *o++ = char(0x80 | ((c >> 12) & 0x3F));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
    }
    return o;
}

char* putUtf16(char* o, char16_t unit, bool bigEndian)
{
    const char high = char(unit >> 8), low = char(unit & 0xFF);
    *o++ = bigEndian ? high : low;
    *o++ = bigEndian ? low : high;
    return o;
}

// UTF-16 after its mark, converted code unit by code unit and never through
// QString: every U+FEFF stays text, and a lone surrogate or a final odd byte
// becomes U+FFFD.
QByteArray fromUtf16(QByteArrayView bytes, TextEncoding encoding)
{
    const bool bigEndian = encoding == TextEncoding::UTF16BE;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype units = bytes.size() / 2;
    auto unit = [&](qsizetype i) {
        return char16_t(bigEndian ? (p[2 * i] << 8) | p[2 * i + 1] : p[2 * i] | (p[2 * i + 1] << 8));
    };
    // A unit gives at most three bytes, a surrogate pair four.
    QByteArray out(units * 3 + 3, Qt::Uninitialized);
    char* o = out.data();
    for (qsizetype i = 0; i < units; ++i) {
        const char16_t u = unit(i);
        if (QChar::isHighSurrogate(u) && i + 1 < units && QChar::isLowSurrogate(unit(i + 1)))
            o = putUtf8(o, QChar::surrogateToUcs4(u, unit(++i)));
        else
            o = putUtf8(o, QChar::isSurrogate(u) ? char32_t(0xFFFD) : char32_t(u));
    }
    if (bytes.size() % 2 != 0)
        o = std::copy_n(replacement, 3, o);
    out.truncate(o - out.data());
    return out;
}

// A UTF-8 line in UTF-16, never through QString (which drops a leading U+FEFF);
// each byte that starts no valid sequence becomes U+FFFD, as elsewhere.
char* putLineUtf16(char* o, const QByteArray& line, bool bigEndian)
{
    const auto* p = reinterpret_cast<const unsigned char*>(line.constData());
    const auto* end = p + line.size();
    while (p < end) {
        const char32_t c = nextCodePoint(p, end);
        if (c < 0x10000) {
            o = putUtf16(o, char16_t(c), bigEndian);
        } else {
            o = putUtf16(o, QChar::highSurrogate(c), bigEndian);
            o = putUtf16(o, QChar::lowSurrogate(c), bigEndian);
        }
    }
    return o;
}

bool startsWithMark(const QByteArray& bytes)
{
    return bytes.startsWith(utf8Mark) || bytes.startsWith(utf16LEMark) || bytes.startsWith(utf16BEMark);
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
        const bool bigEndian = list.Encoding == TextEncoding::UTF16BE;
        // A UTF-8 byte gives at most one UTF-16 unit.
        qsizetype size = 2;
        for (const QByteArray& line : list.lines)
            size += 2 * line.size() + 4;
        QByteArray out(size, Qt::Uninitialized);
        char* o = out.data();
        if (list.WriteBOM)
            o = putUtf16(o, 0xFEFF, bigEndian);
        for (const QByteArray& line : list.lines) {
            o = putLineUtf16(o, line, bigEndian);
            o = putUtf16(o, u'\r', bigEndian);
            o = putUtf16(o, u'\n', bigEndian);
        }
        out.truncate(o - out.data());
        return out;
    }
    // Unmarked bytes that begin like a mark would be read back as that mark;
    // the UTF-8 mark in front of them keeps every line as it is.
    const bool mark = list.WriteBOM || (!list.lines.isEmpty() && startsWithMark(list.lines.first()));
    qsizetype size = mark ? utf8Mark.size() : 0;
    for (const QByteArray& line : list.lines)
        size += line.size() + 2;
    QByteArray out;
    out.reserve(size);
    if (mark)
        out += utf8Mark;
    for (const QByteArray& line : list.lines) {
        out += line;
        out += "\r\n";
    }
    return out;
}
