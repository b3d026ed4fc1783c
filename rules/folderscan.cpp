/*
 * Maps a media kind text to the kinds a scan collects, and decides for each file name whether the
 * scan collects it.
 */
#include "rules/folderscan.h"

#include "rules/medianames.h"

std::optional<ScanKinds> ScanKindsFor(const QByteArray& mediaType)
{
    if (mediaType == "All Media")
        return ScanKinds{true, true};
    if (mediaType == "Audio Only")
        return ScanKinds{true, false};
    if (mediaType == "Video Only")
        return ScanKinds{false, true};
    return std::nullopt;
}

bool IsScannedMedia(const QByteArray& name, ScanKinds kinds)
{
    if (name.startsWith("._"))
        return false;
    const QByteArray extension = NameExtension(name);
    // A name such as ".mp3" has no extension, because its dot is its first byte, so it is passed
    // over.
    if (extension.isEmpty())
        return false;
    return (kinds.audio && InTable(AudioExtensions, extension)) || (kinds.video && InTable(VideoExtensions, extension));
}

QByteArray WithTrailingSlash(const QByteArray& path) { return path.endsWith('/') ? path : path + '/'; }
