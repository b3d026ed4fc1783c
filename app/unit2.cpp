#include "app/unit2.h"

#include "rules/medianames.h"
#include "app/unit1.h"
#include "platform/application.h"
#include "platform/keys.h"
#include "platform/prompts.h"
#include "platform/texts.h"
#include "platform/vlcplayer.h"
#include "platform/windowplacement.h"

#include <QKeyEvent>
#include <climits>

TForm2* Form2 = nullptr;

// Borderless, owned by the main window, whose taskbar button stands for it.
// An ordinary window rather than a utility one: window managers hide the
// utility windows of a program the user has left, and some refuse them full
// screen.
TForm2::TForm2(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint)
{
    setupUi(this);
    setWindowIcon(programIcon());
    keepOffTaskbar(this);
    // Each handler behind the error boundary.
    bindHandler(vlcPlayer, &VlcPlayer::mediaPlayerLengthChanged, this, &TForm2::vlcPlayerMediaPlayerLengthChanged);
    bindHandler(vlcPlayer, &VlcPlayer::mediaPlayerTimeChanged, this, &TForm2::vlcPlayerMediaPlayerTimeChanged);
    bindHandler(vlcPlayer, &VlcPlayer::mediaPlayerPaused, this, &TForm2::vlcPlayerMediaPlayerPaused);
    bindHandler(vlcPlayer, &VlcPlayer::mediaPlayerEndReached, this, &TForm2::vlcPlayerMediaPlayerEndReached);
    bindHandler(vlcPlayer, &VlcPlayer::mediaPlayerEncounteredError, this,
                &TForm2::vlcPlayerMediaPlayerEncounteredError);
    bindHandler(vlcPlayer, &VlcPlayer::dblClick, this, &TForm2::vlcPlayerDblClick);
    bindHandler(vlcPlayer, &VlcPlayer::mouseDown, this, &TForm2::vlcPlayerMouseDown);
    bindHandler(vlcPlayer, &VlcPlayer::mouseMove, this, &TForm2::vlcPlayerMouseMove);
    bindHandler(vlcPlayer, &VlcPlayer::mouseUp, this, &TForm2::vlcPlayerMouseUp);
    // The description's place; uic keeps only a window's size.
    move(933, 288);
    guarded([this] { FormCreate(); });
}

TForm2::~TForm2() { vlcPlayer->Stop(1000); }

// Design sizes are screen pixels at any density: nothing to scale.
void TForm2::FormCreate() {}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    int key = keyCode(event);
    if (key != 0) {
        // A key whose handler failed goes no further.
        if (!guarded([&] { FormKeyDown(key); }) || key == 0)
            return;
    }
    QWidget::keyPressEvent(event);
}

void TForm2::FormKeyDown(int& Key)
{
    if (Key == KeySpace) {
        Form1->btnPauseClick();
        Key = 0;
    }
}

namespace {
int barValue(int64_t ms) { return int(std::clamp<int64_t>(ms, 0, INT_MAX)); }
} // namespace

void TForm2::vlcPlayerMediaPlayerLengthChanged(qint64)
{
    Form1->trkPosition->setMaximum(barValue(vlcPlayer->GetVideoLenInMs()));
    Form1->lblLength->setText(shown(vlcPlayer->GetVideoLenStr()));
}

void TForm2::vlcPlayerMediaPlayerTimeChanged(qint64 time)
{
    const int64_t position = vlcPlayer->GetVideoPosInMs();
    const bool barFollows = Form1->trkPosition->Tag == 0;
    if (barFollows)
        Form1->trkPosition->setValue(barValue(position));
    Form1->lblTime->setText(shown(vlcPlayer->GetVideoPosStr()));

    // Until the next second or the handle's next pixel, later times would
    // change nothing shown: the engine's events up to then are not passed on.
    int64_t next = (std::max<int64_t>(position, 0) / 1000 + 1) * 1000;
    if (barFollows) {
        const int moves = Form1->trkPosition->nextValueMovingHandle();
        if (moves >= 0)
            next = std::min<int64_t>(next, moves);
    }
    vlcPlayer->HoldTimeChangedUntil(std::min<int64_t>(time, position), next);
}

void TForm2::vlcPlayerMediaPlayerPaused() { Form1->vlcPaused = true; }

// The hidden button's click, also while the about box keeps the main window
// disabled (a button of a disabled window ignores click()).
void TForm2::vlcPlayerMediaPlayerEndReached() { emit Form1->ntButton->clicked(); }

void TForm2::vlcPlayerMediaPlayerEncounteredError()
{
    // Raised inside a play request: handled once that play action has
    // returned. The reason and the entry are taken now, as a later play may
    // create the engine or play another entry.
    if (vlcPlayer->IsInsidePlay()) {
        const QByteArray engineError = vlcPlayer->EngineError();
        const QPersistentModelIndex failed = Form1->PlayedEntry;
        QMetaObject::invokeMethod(
            this, [this, engineError, failed] { guarded([&] { playFailed(engineError, failed); }); },
            Qt::QueuedConnection);
        return;
    }
    // The error carries no mark of its medium: it is the last play request's.
    playFailed({}, Form1->PlayedEntry);
}

void TForm2::playFailed(const QByteArray& engineError, const QPersistentModelIndex& failed)
{
    // No entry is at fault when the engine itself is missing: removing them
    // would empty the playlist. Playback stays stopped; the next play
    // request tries the engine again.
    if (!engineError.isEmpty()) {
        prompts().messageBox(QString::fromUtf8(version),
                             QStringLiteral("The playback engine could not be loaded.\n") + shown(engineError),
                             MessageIcon::Warning);
        return;
    }
    // The entry that failed goes, not whichever the user selected meanwhile;
    // one the user deleted meanwhile leaves nothing to do.
    if (!Form1->DeleteEntry(failed))
        return;
    Form1->btnPlayClick();
}

void TForm2::vlcPlayerDblClick()
{
    if (windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)) {
        setWindowState(Qt::WindowNoState);
        setGeometry(NormalPlace);
    } else {
        // The place is kept here for a window manager that does not keep it.
        // Without one that does full screen, the screen is taken explicitly;
        // otherwise its full screen covers panels too.
        NormalPlace = geometry();
        if (!windowManagerDoesFullScreen())
            setGeometry(screen()->geometry());
        setWindowState(Qt::WindowFullScreen);
    }
}

namespace {
bool maximized(const QWidget* window) { return window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen); }
} // namespace

void TForm2::vlcPlayerMouseDown(int X, int Y)
{
    if (maximized(this))
        return;
    IsDragging = true;
    MouseX = X;
    MouseY = Y;
    DragMouse = vlcPlayer->MouseScreenPos();
    DragPlace = pos();
}

void TForm2::vlcPlayerMouseMove(int, int)
{
    if (!IsDragging || maximized(this))
        return;
    // From screen positions: the window's own coordinates of a burst of moves
    // were taken before the window manager had made the previous move.
    move(DragPlace + vlcPlayer->MouseScreenPos() - DragMouse);
}

void TForm2::vlcPlayerMouseUp(int, int) { IsDragging = false; }
