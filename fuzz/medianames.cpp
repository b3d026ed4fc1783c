// The media names: display names, album lines, extensions and percent-decoding.
#include "fuzz.h"

#include "rules/medianames.h"
#include "rules/errors.h"

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\' || c == ':'; }

// Every failure of percent-decoding names the two bytes after a '%'.
void checkConvertError(const EConvertError& error)
{
    const QByteArray& text = error.message();
    FUZZ_CHECK(text.size() == 27);
    FUZZ_CHECK(text.startsWith("\"$") && text.endsWith("\" is an invalid integer"));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const QByteArray path = fuzzBytes(data, size);

    // The lenient decoding never fails and agrees with the strict one
    // wherever that succeeds.
    const QByteArray lenient = LenientURLDecode(path);
    FUZZ_CHECK(lenient.size() <= path.size());
    if (!path.contains('%'))
        FUZZ_CHECK(lenient == path);
    try {
        FUZZ_CHECK(URLDecode(path) == lenient);
    } catch (const EConvertError& error) {
        checkConvertError(error);
        FUZZ_CHECK(path.contains('%'));
    }

    // A local path's display name is a part of it with no separator in it.
    try {
        const QByteArray name = ExtractFileNameWithoutExtension(path);
        if (!path.startsWith("http")) {
            FUZZ_CHECK(path.contains(name));
            for (char c : name)
                FUZZ_CHECK(!isSeparator(c));
        }
    } catch (const EConvertError& error) {
        checkConvertError(error);
        FUZZ_CHECK(path.startsWith("http"));
    }

    // The album line never fails.
    const QByteArray album = GetParentDirFromURLorPath(path);
    FUZZ_CHECK(!album.contains('/') && !album.contains('\\'));

    const QByteArray extension = ExtensionOf(path);
    FUZZ_CHECK(extension.isEmpty() || (extension.startsWith('.') && path.endsWith(extension)));
    if (IsVideoFile(path))
        FUZZ_CHECK(extension.size() >= 4);
    FUZZ_CHECK(path.endsWith(NamePart(path)));
    FUZZ_CHECK(path.startsWith(FolderPart(path)));
    return 0;
}
