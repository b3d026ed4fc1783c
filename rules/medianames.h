#pragma once
#include "rules/bytestrings.h"

#include <QByteArray>
#include <QList>
#include <array>

inline constexpr std::array<const char*, 11> AudioExtensions = {".mp3", ".wav",  ".wma",  ".aac", ".ogg", ".flac",
                                                                ".m4a", ".opus", ".aiff", ".ape", ".m4b"};
inline constexpr std::array<const char*, 8> VideoExtensions = {".mp4", ".avi",  ".mkv", ".wmv",
                                                               ".mpg", ".mpeg", ".mov", ".flv"};

// The media file dialog's filter: all media, audio files, video files.
QByteArray CreateFileFilter();
// Percent-decoding; throws EConvertError on "%" followed by two non-hex bytes.
QByteArray URLDecode(const QByteArray& EncodedURL);
// Percent-decoding that never fails: a "%" without two hex digits after it
// stays a "%". Every valid escape decodes as URLDecode decodes it.
QByteArray LenientURLDecode(const QByteArray& EncodedURL);
// The display name of a path or link.
QByteArray ExtractFileNameWithoutExtension(const QByteArray& FilePath);
// The display names of many paths (a whole playlist file) appended to names,
// as ExtractFileNameWithoutExtension gives them; throws at the first that
// fails, the names before it appended.
void AppendFileNamesWithoutExtension(const QList<QByteArray>& paths, ByteStrings& names);
// The album line: the name of the folder holding a path or link. It never
// fails: a stray "%" (a folder named "100% Hits") must not stop playback.
QByteArray GetParentDirFromURLorPath(const QByteArray& OriginalFilePath);
// Blind to letter case, unlike the folder scan: "Clip.MP4" plays in the video window.
bool IsVideoFile(const QByteArray& FileName);

// File name rules shared by the operations above.
QByteArray NamePart(const QByteArray& text);
// The video check's extension, of the whole text rather than its name part:
// so "C:.mp4" has ".mp4", though its display name stays ".mp4".
QByteArray ExtensionOf(const QByteArray& text);
// A name's extension, from its last "." on unless that "." is its first byte:
// what the display name cuts off and the folder scan looks up.
QByteArray NameExtension(const QByteArray& name);
QByteArray FolderPart(const QByteArray& text);

// True when the extension equals an entry of the table exactly.
template <std::size_t N>
bool InTable(const std::array<const char*, N>& table, const QByteArray& extension)
{
    for (const char* entry : table)
        if (extension == entry)
            return true;
    return false;
}
