/*
 * The constructor sums every string's size so that the block and the end list are each sized once
 * before appending; removeAt closes the gap in the block and shifts every later end down.
 */
#include "rules/bytestrings.h"

ByteStrings::ByteStrings(const QList<QByteArray>& strings)
{
    qsizetype bytes = 0;
    for (const QByteArray& s : strings)
        bytes += s.size();
    reserve(strings.size(), bytes);
    for (const QByteArray& s : strings)
        append(s);
}

void ByteStrings::reserve(qsizetype count, qsizetype bytes)
{
    bytes_.reserve(bytes_.size() + bytes);
    ends_.reserve(ends_.size() + count);
}

void ByteStrings::removeAt(qsizetype i)
{
    // For ends [3, 5, 9], removing string 1 cuts bytes 3 and 4 and leaves ends [3, 7].
    const qsizetype start = startOf(i);
    const qsizetype length = ends_[i] - start;
    bytes_.remove(start, length);
    ends_.removeAt(i);
    for (qsizetype k = i; k < ends_.size(); ++k)
        ends_[k] -= length;
}

void ByteStrings::clear()
{
    bytes_.clear();
    ends_.clear();
}

QList<QByteArray> ByteStrings::toList() const
{
    QList<QByteArray> list;
    list.reserve(size());
    for (const QByteArrayView s : *this)
        list.append(s.toByteArray());
    return list;
}
