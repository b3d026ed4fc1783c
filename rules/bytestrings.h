#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// A list of byte strings kept end to end in one block, with the offset where
// each ends: a playlist of 100,000 names costs two allocations rather than one
// per name, and is freed as fast. The views it hands out stay valid until the
// list next changes; they are not NUL-terminated.
class ByteStrings {
public:
    ByteStrings() = default;
    explicit ByteStrings(const QList<QByteArray>& strings);

    qsizetype size() const { return ends_.size(); }
    bool isEmpty() const { return ends_.isEmpty(); }
    QByteArrayView at(qsizetype i) const
    {
        const qsizetype start = startOf(i);
        return QByteArrayView(bytes_).sliced(start, ends_[i] - start);
    }

    void append(QByteArrayView string)
    {
        bytes_.append(string);
        ends_.append(bytes_.size());
    }
    // Makes room for count more strings of bytes bytes in all.
    void reserve(qsizetype count, qsizetype bytes);
    void removeAt(qsizetype i);
    void clear();
    QList<QByteArray> toList() const;

    friend bool operator==(const ByteStrings& a, const ByteStrings& b)
    {
        return a.ends_ == b.ends_ && a.bytes_ == b.bytes_;
    }

    class const_iterator {
    public:
        const_iterator(const ByteStrings* list, qsizetype i) : list_(list), i_(i) {}
        QByteArrayView operator*() const { return list_->at(i_); }
        const_iterator& operator++()
        {
            ++i_;
            return *this;
        }
        bool operator==(const const_iterator& other) const { return i_ == other.i_; }

    private:
        const ByteStrings* list_;
        qsizetype i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    qsizetype startOf(qsizetype i) const { return i ? ends_[i - 1] : 0; }

    QByteArray bytes_;
    QList<qsizetype> ends_;
};
