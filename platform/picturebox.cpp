#include "platform/picturebox.h"

#include <QMouseEvent>
#include <QPainter>

PictureBox::PictureBox(QWidget* parent) : QWidget(parent) {}

void PictureBox::setPicture(const QString& resource)
{
    picture_ = resource;
    pixmap_ = QPixmap(resource);
    update();
}

void PictureBox::setProportional(bool on)
{
    proportional_ = on;
    update();
}

void PictureBox::paintEvent(QPaintEvent*)
{
    if (pixmap_.isNull())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QRect target = rect();
    if (proportional_) {
        const QSize size = pixmap_.size().scaled(target.size(), Qt::KeepAspectRatio);
        target = QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
    }
    painter.drawPixmap(target, pixmap_);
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
