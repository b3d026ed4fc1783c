#pragma once
#include <QByteArray>
#include <optional>

// The kinds of file a folder scan collects.
struct ScanKinds {
    bool audio = false;
    bool video = false;
};

// The kinds for a media kind text, compared whole and case-sensitively;
// nothing for any other text, which scans nothing.
std::optional<ScanKinds> ScanKindsFor(const QByteArray& mediaType);

// True when a file of this name is collected: not a "._" file, and its
// NameExtension is in a table the kinds ask for, letter case included (unlike
// the video check, the scan passes over "Song.MP3").
bool IsScannedMedia(const QByteArray& name, ScanKinds kinds);

// The folder path with "/" appended unless it already ends with one.
QByteArray WithTrailingSlash(const QByteArray& path);
