#include "rules/searchfilter.h"

#include "rules/utf8.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Case folding of every UTF-16 unit, looked up instead of computed per character.
const char16_t* foldTable()
{
    static const std::unique_ptr<char16_t[]> table = [] {
        auto t = std::make_unique<char16_t[]>(0x10000);
        for (char32_t c = 0; c < 0x10000; ++c)
            t[c] = static_cast<char16_t>(QChar::isSurrogate(c) ? c : QChar::toCaseFolded(c));
        return t;
    }();
    return table.get();
}

void appendFolded(char32_t c, char16_t*& out, const char16_t* table)
{
    if (c < 0x10000) {
        *out++ = table[c];
    } else {
        c = QChar::toCaseFolded(c);
        *out++ = QChar::highSurrogate(c);
        *out++ = QChar::lowSurrogate(c);
    }
}

// Decodes UTF-8 and folds it in one pass into out, which holds at least n units;
// each byte that starts no valid sequence becomes U+FFFD. Returns the length.
qsizetype decodeFolded(const char* text, qsizetype n, char16_t* out, const char16_t* table)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const auto* end = p + n;
    char16_t* o = out;
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            *o++ = table[lead];
            ++p;
            continue;
        }
        // Two-byte letters (accented Latin, Greek, Cyrillic ...) are the common case.
        if (lead >= 0xC2 && lead <= 0xDF && end - p >= 2 && (p[1] & 0xC0) == 0x80) {
            *o++ = table[((lead & 0x1F) << 6) | (p[1] & 0x3F)];
            p += 2;
            continue;
        }
        appendFolded(nextCodePoint(p, end), o, table);
    }
    return o - out;
}

// Folds UTF-16 text.
QString folded(QStringView text, const char16_t* table)
{
    QString out(text.size(), Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            appendFolded(QChar::surrogateToUcs4(c, text[++i].unicode()), o, table);
        else
            *o++ = table[c];
    }
    return out;
}

bool contains(const char16_t* hay, qsizetype n, const char16_t* needle, qsizetype m)
{
    const char16_t first = needle[0];
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (hay[i] != first)
            continue;
        qsizetype k = 1;
        while (k < m && hay[i + k] == needle[k])
            ++k;
        if (k == m)
            return true;
    }
    return false;
}

// The folding of an ASCII byte: only capitals change.
inline unsigned char foldedAscii(unsigned char c) { return unsigned(c - 'A') < 26u ? c | 0x20 : c; }

// Whether a name holds a needle that folds to ASCII, read straight from its
// bytes: 1 or 0, or -1 when a byte beyond ASCII comes first and the name must
// be decoded. ASCII bytes decode and fold alike whatever follows them, so a
// match before that byte stands.
int asciiContains(QByteArrayView name, const unsigned char* needle, qsizetype m)
{
    const auto* p = reinterpret_cast<const unsigned char*>(name.constData());
    const qsizetype n = name.size();
    const unsigned char first = needle[0];
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned char c = p[i];
        if (c & 0x80)
            return -1;
        if (foldedAscii(c) != first || i + m > n)
            continue;
        qsizetype k = 1;
        while (k < m && foldedAscii(p[i + k]) == needle[k])
            ++k;
        if (k == m)
            return 1;
    }
    return 0;
}

} // namespace

QString TrimQuery(QStringView text)
{
    qsizetype first = 0;
    qsizetype last = text.size();
    while (first < last && text[first].unicode() <= 32)
        ++first;
    while (last > first && text[last - 1].unicode() <= 32)
        --last;
    return text.sliced(first, last - first).toString();
}

// Names and query are compared case-folded; a name is decoded and folded
// into one reused buffer, as the list can be long and fresh memory is slow.
ByteStrings MatchingNames(const ByteStrings& names, QStringView searchText)
{
    ByteStrings found;
    if (searchText.isEmpty())
        return found;
    const char16_t* table = foldTable();
    const QString needle = folded(searchText, table);
    const auto* wanted = reinterpret_cast<const char16_t*>(needle.constData());
    // Most names are ASCII: a needle that folds to ASCII is looked for in their bytes.
    std::vector<unsigned char> asciiNeedle;
    for (const QChar c : needle)
        asciiNeedle.push_back(static_cast<unsigned char>(c.unicode()));
    if (std::any_of(needle.cbegin(), needle.cend(), [](QChar c) { return c.unicode() >= 0x80; }))
        asciiNeedle.clear();
    std::vector<char16_t> buffer;
    for (const QByteArrayView name : names) {
        if (!asciiNeedle.empty()) {
            const int match = asciiContains(name, asciiNeedle.data(), qsizetype(asciiNeedle.size()));
            if (match == 1)
                found.append(name);
            if (match >= 0)
                continue;
        }
        if (qsizetype(buffer.size()) < name.size())
            buffer.resize(name.size());
        const qsizetype length = decodeFolded(name.constData(), name.size(), buffer.data(), table);
        if (contains(buffer.data(), length, wanted, needle.size()))
            found.append(name);
    }
    return found;
}
