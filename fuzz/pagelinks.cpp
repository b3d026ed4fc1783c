// The web page link scan over a body decoded by its declared charset.
// Input: the Content-Type value, a line feed, the page's address, a line feed, the body.
#include "fuzz.h"

#include "rules/pagelinks.h"
#include "rules/urlresolve.h"
#include "rules/charset.h"

namespace {

// "scheme://host/folder/" with no query, fragment or dot segment.
bool isFolderAddress(const QByteArray& url)
{
    const UriParts parts = splitUri(url);
    return parts.scheme && parts.authority && !parts.authority->isEmpty() && !parts.query && !parts.fragment
        && url.endsWith('/') && !parts.path.contains("/./") && !parts.path.contains("/../");
}

// A name that is a whole path segment and nothing else.
bool isPlainName(const QByteArray& name)
{
    for (const char c : name)
        if (c == '/' || c == '?' || c == '#' || c == ':')
            return false;
    return !name.isEmpty() && name != "." && name != "..";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    QByteArray input = fuzzBytes(data, size);
    const QByteArray contentType = takePart(input, '\n');
    const QByteArray url = takePart(input, '\n');
    const QByteArray& body = input;

    const QByteArray charset = CharsetOf(contentType);
    FUZZ_CHECK(contentType.contains(charset));
    const QByteArray page = DecodeCharset(body, charset);
    // A body that was converted at all comes out as UTF-8 throughout.
    if (page != body)
        FUZZ_CHECK(isUtf8(page));

    const QByteArray address = FetchAddress(url);
    FUZZ_CHECK(!address.contains("https://"));

    // The body taken whole as a reference: resolving adds at most the "/"
    // after an authority with an empty path, the fragment is the reference's
    // own, and a plain name under a folder address is joined plainly.
    const UriParts base = splitUri(url);
    const QByteArray target = resolveReference(base, body);
    FUZZ_CHECK(target.size() <= url.size() + body.size() + 1);
    FUZZ_CHECK(target.contains('#') == body.contains('#'));
    if (body.contains('#'))
        FUZZ_CHECK(target.mid(target.indexOf('#')) == body.mid(body.indexOf('#')));
    if (isFolderAddress(url) && isPlainName(body))
        FUZZ_CHECK(target == url + body);

    // Each link is the address resolved against the quoted part after an
    // href=" within one line of the page.
    QList<QByteArray> quoted;
    for (qsizetype at = page.indexOf("href=\""); at >= 0; at = page.indexOf("href=\"", at + 1)) {
        const qsizetype quote = page.indexOf('"', at + 6);
        if (quote < 0)
            break;
        const QByteArray part = page.mid(at + 6, quote - at - 6);
        if (!part.contains('\n') && !part.contains('\r'))
            quoted.append(resolveReference(base, part));
    }
    for (const QByteArray& link : PageMediaLinks(page, url))
        FUZZ_CHECK(quoted.contains(link));
    return 0;
}
