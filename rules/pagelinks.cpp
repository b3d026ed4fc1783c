/*
 * PageMediaLinks cuts a page into lines and keeps those that LinkOf accepts: a line holding an
 * audio extension and an href=" value. It resolves each value against the page address, which is
 * split once. FetchAddress only rewrites the scheme text.
 */
#include "rules/pagelinks.h"

#include "rules/medianames.h"
#include "rules/urlresolve.h"

#include <QByteArrayView>
#include <cstring>
#include <optional>

namespace {

// Every audio extension begins with ".", so looking at each "." of the line
// finds any of them in one pass.
bool HoldsAudioExtension(QByteArrayView line)
{
    const char* const begin = line.data();
    const char* const end = begin + line.size();
    for (const char* p = begin; p < end;) {
        p = static_cast<const char*>(std::memchr(p, '.', std::size_t(end - p)));
        if (!p)
            return false;
        const std::size_t left = std::size_t(end - p);
        for (const char* ext : AudioExtensions) {
            const std::size_t n = std::strlen(ext);
            // The length check keeps the compare inside the line; an extension matches as a prefix
            // at the dot, so ".mp3s" counts too.
            if (n <= left && std::memcmp(p, ext, n) == 0)
                return true;
        }
        ++p;
    }
    return false;
}

std::optional<QByteArrayView> LinkOf(QByteArrayView line)
{
    if (!HoldsAudioExtension(line))
        return std::nullopt;
    static constexpr QByteArrayView opener = "href=\"";
    // Only the first href=" of the line is taken, even when the audio file is named in a later
    // one.
    const qsizetype at = line.indexOf(opener);
    if (at < 0)
        return std::nullopt;
    const qsizetype start = at + opener.size();
    const qsizetype quote = line.indexOf('"', start);
    if (quote < 0)
        return std::nullopt;
    return line.sliced(start, quote - start);
}

} // namespace

QByteArray FetchAddress(const QByteArray& url)
{
    QByteArray address = url;
    return address.replace("https://", "http://");
}

QList<QByteArray> PageMediaLinks(const QByteArray& page, const QByteArray& url)
{
    QList<QByteArray> links;
    const UriParts base = splitUri(url);
    const char* const data = page.constData();
    const qsizetype size = page.size();
    qsizetype start = 0;
    while (start < size) {
        qsizetype end = start;
        while (end < size && data[end] != '\n' && data[end] != '\r')
            ++end;
        if (const auto link = LinkOf(QByteArrayView(data + start, end - start)))
            links.append(resolveReference(base, *link));
        // A CR LF pair is stepped over as one line end, so the LF does not start an empty line.
        if (end + 1 < size && data[end] == '\r' && data[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return links;
}
