#pragma once
#include "ui_unit2.h"

#include <QPersistentModelIndex>
#include <QWidget>

// The video window: hosts the player control and relays its notifications
// to the main window.
class TForm2 : public QWidget, public Ui::TForm2 {
    Q_OBJECT
public:
    explicit TForm2(QWidget* parent = nullptr);
    // Stops playback before the player control and its engine go.
    ~TForm2() override;

    bool IsDragging = false;
    int MouseX = 0;
    int MouseY = 0;
    // The mouse on the screen and the window's place at the press.
    QPoint DragMouse;
    QPoint DragPlace;
    // Where the window was before it went full screen.
    QRect NormalPlace;

public slots:
    void FormCreate();
    void FormKeyDown(int& Key);
    void vlcPlayerMediaPlayerLengthChanged(qint64 time);
    void vlcPlayerMediaPlayerTimeChanged(qint64 time);
    void vlcPlayerMediaPlayerPaused();
    void vlcPlayerMediaPlayerEndReached();
    void vlcPlayerMediaPlayerEncounteredError();
    void vlcPlayerDblClick();
    void vlcPlayerMouseDown(int X, int Y);
    void vlcPlayerMouseMove(int X, int Y);
    void vlcPlayerMouseUp(int X, int Y);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // An error with the reason the engine could not be created, or empty
    // when the entry that was played failed.
    void playFailed(const QByteArray& engineError, const QPersistentModelIndex& failed);
};

extern TForm2* Form2;
