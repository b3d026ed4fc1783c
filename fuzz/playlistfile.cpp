// The playlist file reader and writer: what is written re-reads to the same
// lines in the same encoding and mark, and writing that again gives the same bytes.
#include "fuzz.h"

#include "rules/playlistfile.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    const StringList read = ParsePlaylistText(fuzzBytes(data, size));
    for (const QByteArray& line : read.lines)
        FUZZ_CHECK(!line.contains('\r') && !line.contains('\n'));

    const QByteArray written = PlaylistFileBytes(read);
    const StringList reread = ParsePlaylistText(written);
    FUZZ_CHECK(reread.lines == read.lines);
    FUZZ_CHECK(reread.Encoding == read.Encoding);
    FUZZ_CHECK(reread.WriteBOM == read.WriteBOM);
    FUZZ_CHECK(PlaylistFileBytes(reread) == written);
    return 0;
}
