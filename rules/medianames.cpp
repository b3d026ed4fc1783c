#include "rules/medianames.h"

#include "rules/errors.h"

#include <cstring>
#include <vector>

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/' || c == ':'; }
bool isSlash(char c) { return c == '\\' || c == '/'; }

// The last slash, then any backslash or colon after it: memrchr is much
// faster than a byte loop, and whole playlists go through here.
qsizetype lastSeparator(const QByteArray& text)
{
    const char* data = text.constData();
    const qsizetype size = text.size();
    const void* slash = memrchr(data, '/', size_t(size));
    qsizetype last = slash ? static_cast<const char*>(slash) - data : -1;
    for (const char other : {'\\', ':'}) {
        const void* found = memrchr(data + last + 1, other, size_t(size - last - 1));
        if (found)
            last = static_cast<const char*>(found) - data;
    }
    return last;
}

// Where the extension of the name that starts at nameStart begins: at the
// last ".", unless that "." is the name's first byte; else the text's end.
qsizetype extensionStart(const QByteArray& text, qsizetype nameStart)
{
    const qsizetype dot = text.lastIndexOf('.');
    return dot > nameStart ? dot : text.size();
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
    for (QByteArray* group : {&all, &audio, &video})
        if (group->endsWith(';'))
            group->chop(1);
    return all + "|" + audio + "|" + video;
}

namespace {
// A "%" without two hex digits after it (fewer than two bytes left, or a
// non-hex byte among them) either fails (strict) or stays a "%", decoding
// going on with the byte after it.
QByteArray percentDecode(QByteArrayView EncodedURL, bool strict)
{
    QByteArray result;
    result.reserve(EncodedURL.size());
    const qsizetype n = EncodedURL.size();
    qsizetype i = 0;
    while (i < n) {
        const char c = EncodedURL[i];
        const int high = c == '%' && i + 2 < n ? hexValue(EncodedURL[i + 1]) : -1;
        const int low = high >= 0 ? hexValue(EncodedURL[i + 2]) : -1;
        if (low >= 0) {
            result += char(high * 16 + low);
            i += 3;
            continue;
        }
        if (strict && c == '%' && i + 2 < n)
            throw EConvertError("\"$" + EncodedURL.sliced(i + 1, 2).toByteArray() + "\" is an invalid integer");
        result += c;
        ++i;
    }
    return result;
}
} // namespace

QByteArray URLDecode(const QByteArray& EncodedURL) { return percentDecode(EncodedURL, true); }

QByteArray LenientURLDecode(const QByteArray& EncodedURL) { return percentDecode(EncodedURL, false); }

QByteArray NamePart(const QByteArray& text) { return text.mid(lastSeparator(text) + 1); }

QByteArray ExtensionOf(const QByteArray& text)
{
    const qsizetype dot = text.lastIndexOf('.');
    if (dot <= 0 || isSlash(text[dot - 1]))
        return {};
    if (lastSeparator(text) > dot)
        return {};
    return text.mid(dot);
}

QByteArray NameExtension(const QByteArray& name) { return name.sliced(extensionStart(name, 0)); }

QByteArray FolderPart(const QByteArray& text)
{
    const qsizetype last = lastSeparator(text);
    if (last < 0)
        return {};
    QByteArray folder = text.left(last + 1);
    if (isSlash(text[last]) && last > 0 && !isSeparator(text[last - 1]))
        folder.chop(1);
    return folder;
}

namespace {
// Where the name part without its NameExtension lies in the path.
struct NameSpan {
    qsizetype start, length;
};

NameSpan nameSpan(const QByteArray& path)
{
    const qsizetype start = lastSeparator(path) + 1;
    return {start, extensionStart(path, start) - start};
}

bool isLink(const QByteArray& path) { return path.startsWith("http"); }
} // namespace

// One path's name is the rule for a whole list, on a list of one.
QByteArray ExtractFileNameWithoutExtension(const QByteArray& FilePath)
{
    ByteStrings name;
    AppendFileNamesWithoutExtension({FilePath}, name);
    return name.at(0).toByteArray();
}

void AppendFileNamesWithoutExtension(const QList<QByteArray>& paths, ByteStrings& names)
{
    // The names are found first, so that their block is sized once.
    std::vector<NameSpan> spans;
    spans.reserve(size_t(paths.size()));
    qsizetype bytes = 0;
    for (const QByteArray& path : paths) {
        spans.push_back(nameSpan(path));
        bytes += spans.back().length;
    }
    names.reserve(paths.size(), bytes);
    for (qsizetype i = 0; i < paths.size(); ++i) {
        // The name part without its extension as it lies in the path; a link's is percent-decoded.
        const QByteArrayView name = QByteArrayView(paths[i]).sliced(spans[size_t(i)].start, spans[size_t(i)].length);
        if (isLink(paths[i]))
            names.append(percentDecode(name, true));
        else
            names.append(name);
    }
}

QByteArray GetParentDirFromURLorPath(const QByteArray& OriginalFilePath)
{
    const QByteArray FullDir = FolderPart(LenientURLDecode(OriginalFilePath));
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
    QByteArray Ext = ExtensionOf(FileName);
    for (char& c : Ext)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return InTable(VideoExtensions, Ext);
}
