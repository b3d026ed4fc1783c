/*
 * Gives path and link helpers for media names. They build the open dialog's filter, decode percent
 * escapes, and split paths at a backslash, slash or colon into folder, name and extension. They
 * also test whether a name has a video extension. ExtractFileNameWithoutExtension and
 * GetParentDirFromURLorPath decode links that start with "http".
 */
#include "app/medianames.h"

#include "platform/errors.h"

namespace {

// The colon counts as a separator, so "C:x.mp3" has the name "x.mp3".
bool isSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }
bool isSlash(char c) { return c == '\\' || c == '/'; }

// Returns -1 when there is no separator, so NamePart gives back the whole text.
qsizetype lastSeparator(const QByteArray& text)
{
    for (qsizetype i = text.size() - 1; i >= 0; --i)
        if (isSeparator(text[i]))
            return i;
    return -1;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

} // namespace

// For example, with one audio extension .mp3 and one video extension .avi, this gives "All
// Media|*.mp3;*.avi|Audio Files|*.mp3|Video Files|*.avi".
QByteArray CreateFileFilter()
{
    QByteArray all = "All Media|", audio = "Audio Files|", video = "Video Files|";
    for (const char* ext : AudioExtensions) {
        audio += QByteArray("*") + ext + ";";
        all += QByteArray("*") + ext + ";";
    }
    for (const char* ext : VideoExtensions) {
        video += QByteArray("*") + ext + ";";
        all += QByteArray("*") + ext + ";";
    }
    // Only a group that received an extension ends in ';', so an empty group keeps its label and
    // '|'.
    for (QByteArray* group : {&all, &audio, &video})
        if (group->endsWith(';'))
            group->chop(1);
    return all + "|" + audio + "|" + video;
}

QByteArray URLDecode(const QByteArray& EncodedURL)
{
    QByteArray result;
    result.reserve(EncodedURL.size());
    const qsizetype n = EncodedURL.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = EncodedURL[i];
        // A '%' with fewer than two characters after it is copied as it is.
        if (c != '%' || i + 2 >= n) {
            result += c;
            ++i;
            continue;
        }
        const int high = hexValue(EncodedURL[i + 1]);
        const int low = hexValue(EncodedURL[i + 2]);
        if (high < 0 || low < 0)
            throw EConvertError("\"$" + EncodedURL.mid(i + 1, 2) + "\" is an invalid integer");
        // For example, "%20" gives 2*16+0 = 32, a space.
        result += char(high * 16 + low);
        i += 3;
    }
    return result;
}

QByteArray NamePart(const QByteArray& text) { return text.mid(lastSeparator(text) + 1); }

QByteArray ExtensionOf(const QByteArray& text)
{
    const qsizetype dot = text.lastIndexOf('.');
    // A dot at the start of the text or right after a slash, as in "a/.x", starts a name, not an
    // extension.
    if (dot <= 0 || isSlash(text[dot - 1]))
        return {};
    // A dot inside a folder name, as in "a.b/c", gives no extension.
    if (lastSeparator(text) > dot)
        return {};
    return text.mid(dot);
}

QByteArray NameWithoutExtension(const QByteArray& name)
{
    const qsizetype dot = name.lastIndexOf('.');
    return dot > 0 ? name.left(dot) : name;
}

QByteArray FolderPart(const QByteArray& text)
{
    const qsizetype last = lastSeparator(text);
    if (last < 0)
        return {};
    QByteArray folder = text.left(last + 1);
    // The trailing slash is dropped except after a drive colon or at the start: "C:\m\x.mp3" gives
    // "C:\m", but "C:\x.mp3" gives "C:\".
    if (isSlash(text[last]) && last > 0 && !isSeparator(text[last - 1]))
        folder.chop(1);
    return folder;
}

QByteArray ExtractFileNameWithoutExtension(const QByteArray& FilePath)
{
    // NameWithoutExtension(NamePart(FilePath)), cut from the path in one copy
    // (none when the path is the name), as whole playlists go through here.
    const qsizetype start = lastSeparator(FilePath) + 1;
    const qsizetype dot = FilePath.lastIndexOf('.');
    // A dot that lies before the name, in a folder, is ignored.
    const qsizetype end = dot > start ? dot : FilePath.size();
    const QByteArray FileNameURLClean =
        start == 0 && end == FilePath.size() ? FilePath : FilePath.sliced(start, end - start);
    if (FilePath.startsWith("http"))
        return URLDecode(FileNameURLClean);
    return FileNameURLClean;
}

QByteArray GetParentDirFromURLorPath(const QByteArray& OriginalFilePath)
{
    const QByteArray FullDir = FolderPart(URLDecode(OriginalFilePath));
    qsizetype LastSlashPos = -1;
    for (qsizetype i = FullDir.size() - 1; i >= 0; --i)
        if (isSlash(FullDir[i])) {
            LastSlashPos = i;
            break;
        }
    return FullDir.mid(LastSlashPos + 1);
}

bool IsVideoFile(const QByteArray& FileName)
{
    // Only ASCII capitals are lowered, so ".AVI" matches ".avi".
    QByteArray Ext = ExtensionOf(FileName);
    for (char& c : Ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return InTable(VideoExtensions, Ext);
}
