#pragma once
#include <QPixmap>
#include <QWidget>

// A picture file read in the format its suffix names. Left to guess, the
// reader would load and ask every image plugin first.
QPixmap readPicture(const QString& file);

// A picture control: draws its picture stretched (keeping the aspect ratio
// unless told otherwise) and reports clicks and mouse moves. A disabled
// picture ignores clicks.
class PictureBox : public QWidget {
    Q_OBJECT
    Q_PROPERTY(QString picture READ picture WRITE setPicture)
    Q_PROPERTY(bool proportional READ proportional WRITE setProportional)
public:
    explicit PictureBox(QWidget* parent = nullptr);

    QString picture() const { return picture_; }
    void setPicture(const QString& resource);
    bool proportional() const { return proportional_; }
    void setProportional(bool on);
    // Decoded at its first use: most windows are created at start-up long before they show.
    const QPixmap& pixmap() const;

signals:
    void clicked();
    void mouseDown(int x, int y);
    void mouseMove(int x, int y);
    void mouseUp(int x, int y);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QString picture_;
    mutable QPixmap pixmap_;
    mutable bool loaded_ = true;
    QPixmap scaled_; // the picture at its drawn size, made once per size
    bool proportional_ = true;
    bool pressed_ = false;
};
