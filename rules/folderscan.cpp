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

QByteArray ScanExtension(const QByteArray& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.mid(dot) : QByteArray();
}

bool IsScannedMedia(const QByteArray& name, ScanKinds kinds)
{
    if (name.startsWith("._"))
        return false;
    const QByteArray extension = ScanExtension(name);
    if (extension.isEmpty())
        return false;
    return (kinds.audio && InTable(AudioExtensions, extension)) || (kinds.video && InTable(VideoExtensions, extension));
}

QByteArray WithTrailingSlash(const QByteArray& path) { return path.endsWith('/') ? path : path + '/'; }
