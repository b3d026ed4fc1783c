// The web page link scan over a body decoded by its declared charset.
// Input: the Content-Type value, a line feed, the page's address, a line feed, the body.
#include "fuzz.h"

#include "app/pagelinks.h"
#include "platform/charset.h"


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

    // Each link is a quoted part of one line of the page: as it is when it
    // names "http", else joined to the address.
    const auto quotedPart = [&](const QByteArray& part) {
        return page.contains(part) && !part.contains('\n') && !part.contains('\r') && !part.contains('"');
    };
    for (const QByteArray& link : PageMediaLinks(page, url)) {
        const QByteArray part = link.mid(url.size());
        const bool asIs = link.contains("http") && quotedPart(link);
        const bool joined = link.startsWith(url) && !part.contains("http") && quotedPart(part);
        FUZZ_CHECK(asIs || joined);
    }
    return 0;
}
