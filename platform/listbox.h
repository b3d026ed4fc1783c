#pragma once
#include "rules/bytestrings.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QList>
#include <QListView>

// The items of a list box: UTF-8 byte strings, turned into Qt text only when drawn.
class ListBoxItems : public QAbstractListModel {
    Q_OBJECT
public:
    using QAbstractListModel::QAbstractListModel;
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;

    int count() const { return int(items_.size()); }
    QByteArray at(int i) const { return items_.at(i).toByteArray(); }
    const ByteStrings& all() const { return items_; }
    void add(QByteArrayView item);
    void removeAt(int i);
    void clear();
    // Replaces everything at once (a whole playlist file).
    void assign(ByteStrings items);
    // The first item equal to text ignoring letter case, -1 when none.
    int indexOf(QByteArrayView text) const;

private:
    ByteStrings items_;
};

// A single-selection list box over ListBoxItems, with uniform line heights
// so that large lists fill and scroll at once.
class ListBox : public QListView {
    Q_OBJECT
public:
    explicit ListBox(QWidget* parent = nullptr);

    ListBoxItems& Items() { return items_; }
    const ListBoxItems& Items() const { return items_; }
    int count() const { return items_.count(); }
    // -1 when nothing is selected.
    int ItemIndex() const;
    void setItemIndex(int index);

    // The font size in points at 120 pixels per inch; 0 keeps the toolkit's default height.
    int fontSize() const { return fontSize_; }
    void setFontSize(int size);

signals:
    void dblClick();
    void keyDown(int& key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    ListBoxItems items_;
    int fontSize_ = 8;
};

// The character height in pixels of a font size in points at 120 pixels per inch.
int fontPixelHeight(int size);
