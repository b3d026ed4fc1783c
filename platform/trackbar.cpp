#include "platform/trackbar.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>

TrackBar::TrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) { setFocusPolicy(Qt::NoFocus); }

QRect TrackBar::handleRect() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

QRect TrackBar::handleRectAt(QStyleOptionSlider& option, int value) const
{
    option.sliderPosition = value;
    option.sliderValue = value;
    return style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
}

int TrackBar::nextValueMovingHandle() const
{
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect now = handleRectAt(option, value());
    if (handleRectAt(option, maximum()) == now)
        return -1;
    // The handle only moves forward with the value: halve the range between
    // a value that keeps it and one that moves it.
    int keeps = value(), moves = maximum();
    while (moves - keeps > 1) {
        const int middle = keeps + (moves - keeps) / 2;
        (handleRectAt(option, middle) == now ? keeps : moves) = middle;
    }
    return moves;
}

void TrackBar::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    emit mouseDown(p.x(), p.y());
    // A press on the groove moves the bar straight to that place.
    const QRect handle = handleRect();
    if (!handle.contains(p)) {
        const int span = width() - handle.width();
        setValue(QStyle::sliderValueFromPosition(minimum(), maximum(), p.x() - handle.width() / 2, span));
    }
    QSlider::mousePressEvent(event);
}

void TrackBar::mouseReleaseEvent(QMouseEvent* event)
{
    QSlider::mouseReleaseEvent(event);
    const QPoint p = event->position().toPoint();
    emit mouseUp(p.x(), p.y());
}

void TrackBar::paintEvent(QPaintEvent* event)
{
    paintedHandle_ = handleRect();
    QSlider::paintEvent(event);
}

// The playing position comes several times a second; a value that leaves the
// handle on the pixels it was painted at would repaint the same picture.
void TrackBar::sliderChange(SliderChange change)
{
    if (change == SliderValueChange && handleRect() == paintedHandle_)
        return;
    QSlider::sliderChange(change);
}
