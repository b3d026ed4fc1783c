/*
 * CharsetOf reads the charset parameter out of a Content-Type value, and DecodeCharset converts a
 * body from that charset to UTF-8 through iconv, growing its output buffer as needed and writing
 * U+FFFD for each byte it cannot convert.
 */
#include "rules/charset.h"

#include <QList>

#include <iconv.h>

#include <cerrno>
#include <cstring>

namespace {

bool isUtf8(const QByteArray& charset)
{
    const QByteArray name = charset.toLower();
    return name == "utf-8" || name == "utf8";
}

} // namespace

QByteArray CharsetOf(const QByteArray& contentType)
{
    const QList<QByteArray> parts = contentType.split(';');
    // Starting at 1 skips the media type before the first ";". The first charset parameter wins,
    // and its name is matched after trimming and in any letter case, so text/html;
    // Charset="ISO-8859-1" gives ISO-8859-1.
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const qsizetype eq = parts[i].indexOf('=');
        if (eq < 0 || parts[i].left(eq).trimmed().toLower() != "charset")
            continue;
        QByteArray value = parts[i].mid(eq + 1).trimmed();
        if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
            value = value.mid(1, value.size() - 2);
        return value;
    }
    return {};
}

QByteArray DecodeCharset(const QByteArray& body, const QByteArray& charset)
{
    if (charset.isEmpty() || isUtf8(charset) || body.isEmpty())
        return body;
    iconv_t cd = iconv_open("UTF-8", charset.constData());
    if (cd == iconv_t(-1))
        return body;

    static constexpr char replacement[] = "\xEF\xBF\xBD";
    QByteArray out;
    out.resize(body.size() * 2 + 16);
    // iconv takes a non-const input pointer but only advances it.
    char* in = const_cast<char*>(body.constData());
    size_t inLeft = size_t(body.size());
    size_t used = 0;
    while (inLeft > 0) {
        char* outPtr = out.data() + used;
        size_t outLeft = size_t(out.size()) - used;
        const size_t done = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
        // The resizes below may move the buffer, so progress is kept as an offset and each pass
        // rebuilds outPtr from used.
        used = size_t(outPtr - out.data());
        if (done != size_t(-1))
            break;
        if (errno == E2BIG) {
            out.resize(out.size() * 2);
        } else if (errno == EILSEQ || errno == EINVAL) {
            if (size_t(out.size()) - used < 3)
                out.resize(out.size() * 2);
            std::memcpy(out.data() + used, replacement, 3);
            used += 3;
            // Each failure skips exactly one input byte, so conversion resumes at the next byte.
            ++in;
            --inLeft;
        } else {
            // Any other error stops conversion and keeps what was converted so far.
            break;
        }
    }
    // Stateful charsets may still owe a shift back to their initial state.
    if (size_t(out.size()) - used < 16)
        out.resize(out.size() + 16);
    char* outPtr = out.data() + used;
    size_t outLeft = size_t(out.size()) - used;
    iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    used = size_t(outPtr - out.data());
    iconv_close(cd);
    out.resize(qsizetype(used));
    return out;
}
