/*
 * Trims a query and keeps the UTF-8 names that contain it in any letter case, decoding every name
 * into one reused UTF-16 buffer.
 */
#include "search/searchfilter.h"

#include <QStringDecoder>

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

QList<QByteArray> MatchingNames(const QList<QByteArray>& names, QStringView searchText)
{
    QList<QByteArray> found;
    if (searchText.isEmpty())
        return found;
    // One decoding buffer for all names: the list can be long and fresh memory is slow.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString buffer;
    for (const QByteArray& name : names) {
        // UTF-8 never yields more UTF-16 units than it has bytes, so name.size() units always
        // suffice.
        if (buffer.size() < name.size())
            buffer.resize(name.size());
        QChar* start = buffer.data();
        // end marks where this name's decoded text stops, so leftovers from a longer earlier name
        // are ignored.
        const QChar* end = decoder.appendToBuffer(start, name);
        if (QStringView(start, end).contains(searchText, Qt::CaseInsensitive))
            found.append(name);
    }
    return found;
}
