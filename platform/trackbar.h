#pragma once
#include <QRect>
#include <QSlider>

// A horizontal track bar with an integer Tag and press and release signals
// of its own (the slider's signals only cover its handle).
class TrackBar : public QSlider {
    Q_OBJECT
public:
    explicit TrackBar(QWidget* parent = nullptr);
    int Tag = 0;

signals:
    void mouseDown(int x, int y);
    void mouseUp(int x, int y);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void sliderChange(SliderChange change) override;

private:
    QRect handleRect() const;
    // Where the handle was last painted.
    QRect paintedHandle_;
};
