#pragma once
#include <QRect>
#include <QSlider>

class QStyleOptionSlider;

// A horizontal track bar with an integer Tag and press and release signals
// of its own (the slider's signals only cover its handle).
class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr);
    int Tag = 0;
    // The smallest value above the current one at which the handle would be
    // painted elsewhere; -1 when there is none up to the maximum.
    int nextValueMovingHandle() const;
    // Where the handle is for the current value.
    QRect handleRect() const;

signals:
    void mouseDown(int x, int y);
    void mouseUp(int x, int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;

private:
    QRect handleRectAt(QStyleOptionSlider& option, int value) const;
    // Where the handle was last painted.
    QRect paintedHandle_;
};
