/*
 * Keeps list items as UTF-8 byte strings in a model that turns them into text only when a view
 * asks for them. A single-selection list view sits over that model, offers each key press to its
 * keyDown signal first, and lets only the left mouse button select. Each change to the model is
 * wrapped in the begin and end calls that keep attached views in step.
 */
#include "platform/listbox.h"

#include "platform/keys.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <cmath>
#include <cstdlib>

int ListBoxItems::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count(); }

QVariant ListBoxItems::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= count())
        return {};
    // Only the start of a huge text can show; shaping all of it would stall painting.
    constexpr qsizetype shownLength = 1024;
    QString text = QString::fromUtf8(items_.at(index.row()));
    // A 3000-character item shows as its first 1024 characters; the stored bytes stay whole.
    if (text.size() > shownLength)
        text.truncate(shownLength);
    return text;
}

void ListBoxItems::add(QByteArrayView item)
{
    const int row = count();
    // The new row is announced as the last one before the append, so views add it without a reset.
    beginInsertRows({}, row, row);
    items_.append(item);
    endInsertRows();
}

void ListBoxItems::removeAt(int i)
{
    beginRemoveRows({}, i, i);
    items_.removeAt(i);
    endRemoveRows();
}

void ListBoxItems::clear()
{
    beginResetModel();
    items_.clear();
    endResetModel();
}

void ListBoxItems::assign(ByteStrings items)
{
    beginResetModel();
    items_ = std::move(items);
    endResetModel();
}

int ListBoxItems::indexOf(QByteArrayView text) const
{
    const QString wanted = QString::fromUtf8(text);
    // Each item is decoded and compared in turn, so the cost grows with the list.
    for (int i = 0; i < count(); ++i)
        if (QString::fromUtf8(items_.at(i)).compare(wanted, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

ListBox::ListBox(QWidget* parent) : QListView(parent)
{
    setModel(&items_);
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setFontSize(8);
}

int ListBox::ItemIndex() const
{
    const QModelIndex current = selectionModel()->currentIndex();
    // A current row that is not selected, as after clearSelection, counts as no selection.
    if (!current.isValid() || !selectionModel()->isSelected(current))
        return -1;
    return current.row();
}

void ListBox::setItemIndex(int index)
{
    // Any index outside 0 to count-1, -1 included, clears both the selection and the current row.
    if (index < 0 || index >= count()) {
        selectionModel()->clearSelection();
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return;
    }
    const QModelIndex target = items_.index(index);
    selectionModel()->setCurrentIndex(target, QItemSelectionModel::ClearAndSelect);
    scrollTo(target);
}

// Size 8 gives 8 × 120 / 72 = 13.33, so 13 pixels; a negative size counts by its magnitude, so -9
// gives 15.
int fontPixelHeight(int size)
{
    // Rounded half away from zero.
    return int(std::lround(std::abs(size) * 120.0 / 72.0));
}

void ListBox::setFontSize(int size)
{
    fontSize_ = size;
    QFont f = font();
    if (size == 0)
        f.setPointSizeF(QApplication::font().pointSizeF());
    else
        f.setPixelSize(fontPixelHeight(size));
    setFont(f);
}

void ListBox::keyPressEvent(QKeyEvent* event)
{
    int key = keyCode(event);
    if (key != 0) {
        // A connected handler sets key to 0 to consume it, and then the view's own key handling is
        // skipped.
        emit keyDown(key);
        if (key == 0) {
            event->accept();
            return;
        }
    }
    QListView::keyPressEvent(event);
}

// Only the left button selects and plays; the right one opens the context
// menu (its own event) and leaves the selection alone.
void ListBox::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        QListView::mousePressEvent(event);
    else
        event->accept();
}

void ListBox::mouseMoveEvent(QMouseEvent* event)
{
    // A move with no button held still reaches the view; a move with only other buttons held is
    // swallowed.
    if (event->buttons() == Qt::NoButton || (event->buttons() & Qt::LeftButton))
        QListView::mouseMoveEvent(event);
    else
        event->accept();
}

void ListBox::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        QListView::mouseReleaseEvent(event);
    else
        event->accept();
}

void ListBox::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept();
        return;
    }
    QListView::mouseDoubleClickEvent(event);
    emit dblClick();
}
