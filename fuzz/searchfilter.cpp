// The search filter: the query (UTF-8 up to the first line feed) against the
// names (the remaining lines). The result keeps the names' order, and for
// names that are valid UTF-8 it agrees with a plain fold-and-contains.
#include "fuzz.h"

#include "rules/searchfilter.h"

namespace {

QString foldedPlainly(const QString& text)
{
    QString out;
    for (char32_t c : text.toUcs4()) {
        const char32_t f = QChar::toCaseFolded(c);
        if (QChar::requiresSurrogates(f))
            out += QChar(QChar::highSurrogate(f)), out += QChar(QChar::lowSurrogate(f));
        else
            out += QChar(char16_t(f));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    QByteArray input = fuzzBytes(data, size);
    const QString typed = QString::fromUtf8(takePart(input, '\n'));
    const QList<QByteArray> names = input.split('\n');

    const QString query = TrimQuery(typed);
    FUZZ_CHECK(typed.contains(query));
    FUZZ_CHECK(query.isEmpty() || (query.front().unicode() > 32 && query.back().unicode() > 32));

    const QList<QByteArray> found = MatchingNames(ByteStrings(names), query).toList();
    const QString needle = foldedPlainly(query);
    qsizetype next = 0;
    for (const QByteArray& name : names) {
        const bool listed = next < found.size() && found[next] == name;
        if (listed)
            ++next;
        if (isUtf8(name) && !query.isEmpty())
            FUZZ_CHECK(listed == foldedPlainly(QString::fromUtf8(name)).contains(needle));
    }
    FUZZ_CHECK(next == found.size());
    if (query.isEmpty())
        FUZZ_CHECK(found.isEmpty());
    return 0;
}
