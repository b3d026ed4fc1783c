/*
 * Implements a picture control that reads its file only when first needed and keeps a copy scaled
 * to the size it was last drawn at. setPicture and setProportional drop these caches and ask for a
 * repaint. paintEvent then loads through pixmap() and rescales only when the target size changes.
 * Mouse events go out as coordinate signals, and clicked needs a left press followed by a left
 * release inside the control.
 */
#include "platform/picturebox.h"

#include <QFileInfo>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>

QPixmap readPicture(const QString& file)
{
    QImageReader reader(file, QFileInfo(file).suffix().toLatin1());
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(const QString& resource)
{
    picture_ = resource;
    pixmap_ = QPixmap();
    loaded_ = false;
    scaled_ = QPixmap();
    update();
}

const QPixmap& PictureBox::pixmap() const
{
    if (!loaded_) {
        pixmap_ = readPicture(picture_);
        loaded_ = true;
    }
    return pixmap_;
}

void PictureBox::setProportional(bool on)
{
    proportional_ = on;
    scaled_ = QPixmap();
    update();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    const QPixmap& picture = pixmap();
    if (picture.isNull())
        return;
    // For example, a 200x100 picture in a 300x300 control becomes 300x150 when proportional and is
    // centred at y 75; otherwise it fills 300x300.
    const QSize size = proportional_ ? picture.size().scaled(this->size(), Qt::KeepAspectRatio) : this->size();
    if (scaled_.size() != size)
        scaled_ = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QPainter painter(this);
    painter.drawPixmap((width() - size.width()) / 2, (height() - size.height()) / 2, scaled_);
}

void PictureBox::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    const QPoint p = event->position().toPoint();
    emit mouseDown(p.x(), p.y());
}

void PictureBox::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit mouseMove(p.x(), p.y());
}

void PictureBox::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(p);
    pressed_ = false;
    emit mouseUp(p.x(), p.y());
    if (click && isEnabled())
        emit clicked();
}
