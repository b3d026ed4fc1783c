#include "platform/vlcplayer.h"

#include "rules/timetext.h"
#include "platform/enginelibrary.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QMouseEvent>
#include <QThread>
#include <cctype>
#include <dlfcn.h>
#include <sys/stat.h>

namespace {
// Set once the engine library is loaded, at the first play request.
const EngineLibrary* vlc = nullptr;

// The engine gives no reason when it does not start (and its error text may
// not be read without a live instance); the commonest cause is its plugin
// folder, which sits beside the library.
QByteArray startFailure()
{
    Dl_info info;
    if (!dladdr(reinterpret_cast<void*>(vlc->libvlc_new), &info) || !info.dli_fname)
        return "The engine did not start.";
    const QByteArray library = info.dli_fname;
    const QByteArray plugins = library.left(library.lastIndexOf('/') + 1) + "vlc/plugins";
    if (!QFileInfo(QFile::decodeName(plugins)).isDir())
        return "The engine's plugin folder " + plugins + " is missing.";
    return "The engine " + library + " did not start with the plugins in " + plugins + ".";
}

constexpr libvlc_event_type_t NotifiedEvents[] = {libvlc_MediaPlayerPlaying,     libvlc_MediaPlayerLengthChanged,
                                                  libvlc_MediaPlayerTimeChanged, libvlc_MediaPlayerPaused,
                                                  libvlc_MediaPlayerEndReached,  libvlc_MediaPlayerEncounteredError};

bool fileExists(const QByteArray& path)
{
    struct stat info;
    return !path.isEmpty() && ::stat(path.constData(), &info) == 0;
}

// "scheme://...", the scheme being a letter followed by letters, digits, "+", "-" or ".".
bool hasScheme(const QByteArray& text)
{
    const qsizetype colon = text.indexOf("://");
    if (colon <= 0 || !std::isalpha(uchar(text[0])))
        return false;
    for (qsizetype i = 1; i < colon; ++i)
        if (!std::isalnum(uchar(text[i])) && !QByteArray("+-.").contains(text[i]))
            return false;
    return true;
}
} // namespace

VlcPlayer::VlcPlayer(QWidget* parent) : QWidget(parent), engineArguments_(defaultEngineArguments())
{
    // The engine draws into this widget's own X11 window.
    setAttribute(Qt::WA_NativeWindow);
    QPalette black = palette();
    black.setColor(QPalette::Window, Qt::black);
    setPalette(black);
    setAutoFillBackground(true);
}

VlcPlayer::~VlcPlayer()
{
    if (player_) {
        libvlc_event_manager_t* events = vlc->libvlc_media_player_event_manager(player_);
        for (libvlc_event_type_t type : NotifiedEvents)
            vlc->libvlc_event_detach(events, type, &VlcPlayer::onEngineEvent, this);
        vlc->libvlc_media_player_stop(player_);
        vlc->libvlc_media_player_release(player_);
    }
    if (instance_)
        vlc->libvlc_release(instance_);
}

QList<QByteArray> VlcPlayer::defaultEngineArguments()
{
    // Video goes through XCB into our window; Xlib would need XInitThreads.
    QList<QByteArray> arguments{"--no-xlib"};
    if (!engineMessagesAsked())
        arguments.append("--quiet");
    return arguments;
}

bool VlcPlayer::createEngine()
{
    if (!instance_) {
        const StartedEngine started = startEngine(engineArguments_);
        if (!started.library) {
            engineError_ = engineLibraryError();
            return false;
        }
        vlc = started.library;
        instance_ = started.instance;
        if (!instance_) {
            engineError_ = startFailure();
            return false;
        }
    }
    if (!player_) {
        // The engine's error text lives in its per-thread state, which only a live instance keeps.
        vlc->libvlc_clearerr();
        player_ = vlc->libvlc_media_player_new(instance_);
        if (!player_) {
            const char* message = vlc->libvlc_errmsg();
            engineError_ = message ? message : "The engine player could not be created.";
            return false;
        }
        libvlc_event_manager_t* events = vlc->libvlc_media_player_event_manager(player_);
        for (libvlc_event_type_t type : NotifiedEvents)
            vlc->libvlc_event_attach(events, type, &VlcPlayer::onEngineEvent, this);
        // Mouse and keys go to this widget, not to the engine's video window.
        vlc->libvlc_video_set_mouse_input(player_, false);
        vlc->libvlc_video_set_key_input(player_, false);
    }
    engineError_.clear();
    return true;
}

// Runs on the engine's threads: only posts, never calls back into the engine.
void VlcPlayer::onEngineEvent(const libvlc_event_t* event, void* self)
{
    auto* player = static_cast<VlcPlayer*>(self);
    switch (event->type) {
    case libvlc_MediaPlayerLengthChanged: {
        // A new length moves the position bar's handle for the same time.
        const qint64 length = event->u.media_player_length_changed.new_length;
        player->endHold();
        QMetaObject::invokeMethod(
            player,
            [player, length] {
                player->endHold();
                emit player->mediaPlayerLengthChanged(length);
            },
            Qt::QueuedConnection);
        break;
    }
    // The engine's own time events come every 250 ms from the start of
    // playback; one at the start lets the counter show at once.
    case libvlc_MediaPlayerPlaying:
        player->endHold();
        QMetaObject::invokeMethod(
            player, [player] { emit player->mediaPlayerTimeChanged(player->GetVideoPosInMs()); }, Qt::QueuedConnection);
        break;
    case libvlc_MediaPlayerTimeChanged: {
        // Held back here and again on arrival: a hold set while this one
        // was queued covers it too.
        const qint64 time = event->u.media_player_time_changed.new_time;
        if (!player->holdsTime(time))
            QMetaObject::invokeMethod(
                player,
                [player, time] {
                    if (!player->holdsTime(time))
                        emit player->mediaPlayerTimeChanged(time);
                },
                Qt::QueuedConnection);
        break;
    }
    case libvlc_MediaPlayerPaused:
        QMetaObject::invokeMethod(player, &VlcPlayer::mediaPlayerPaused, Qt::QueuedConnection);
        break;
    case libvlc_MediaPlayerEndReached:
        QMetaObject::invokeMethod(player, &VlcPlayer::mediaPlayerEndReached, Qt::QueuedConnection);
        break;
    case libvlc_MediaPlayerEncounteredError:
        QMetaObject::invokeMethod(player, &VlcPlayer::mediaPlayerEncounteredError, Qt::QueuedConnection);
        break;
    default:
        break;
    }
}

void VlcPlayer::Play(const QByteArray& path, int timeoutMs)
{
    insidePlay_ = true;
    struct Leave {
        bool& flag;
        ~Leave() { flag = false; }
    } leave{insidePlay_};

    if (!createEngine()) {
        emit mediaPlayerEncounteredError();
        return;
    }
    stopAndWait(timeoutMs);
    endHold();

    libvlc_media_t* media = nullptr;
    if (fileExists(path) || (!path.isEmpty() && !hasScheme(path)))
        // Text without a scheme is no location (the engine crashes on it as
        // one): it names a local file, which the engine reports missing.
        media = vlc->libvlc_media_new_path(instance_, path.constData());
    else if (!path.isEmpty())
        media = vlc->libvlc_media_new_location(instance_, path.constData());
    if (!media) {
        QMetaObject::invokeMethod(this, &VlcPlayer::mediaPlayerEncounteredError, Qt::QueuedConnection);
        return;
    }
    vlc->libvlc_media_player_set_media(player_, media);
    vlc->libvlc_media_release(media);
    vlc->libvlc_media_player_set_xwindow(player_, uint32_t(winId()));
    if (vlc->libvlc_media_player_play(player_) != 0)
        QMetaObject::invokeMethod(this, &VlcPlayer::mediaPlayerEncounteredError, Qt::QueuedConnection);
}

void VlcPlayer::Pause()
{
    if (IsPlaying())
        vlc->libvlc_media_player_set_pause(player_, 1);
}

void VlcPlayer::Resume()
{
    if (player_ && vlc->libvlc_media_player_get_state(player_) == libvlc_Paused)
        vlc->libvlc_media_player_set_pause(player_, 0);
}

void VlcPlayer::Stop(int timeoutMs)
{
    if (IsPlaying())
        stopAndWait(timeoutMs);
}

// Also leaves the ended and failed states, from which the engine does not
// start a new medium.
void VlcPlayer::stopAndWait(int timeoutMs)
{
    const libvlc_state_t state = vlc->libvlc_media_player_get_state(player_);
    if (state == libvlc_NothingSpecial || state == libvlc_Stopped)
        return;
    vlc->libvlc_media_player_stop(player_);
    QElapsedTimer waited;
    waited.start();
    while (vlc->libvlc_media_player_is_playing(player_) && waited.elapsed() < timeoutMs)
        QThread::msleep(50);
}

void VlcPlayer::SetVideoPosInMs(int64_t ms)
{
    if (!player_)
        return;
    vlc->libvlc_media_player_set_time(player_, ms);
    endHold();
    if (!IsPlaying())
        emit mediaPlayerTimeChanged(ms);
}

void VlcPlayer::HoldTimeChangedUntil(int64_t from, int64_t until)
{
    std::lock_guard lock(holdLock_);
    holdFrom_ = from;
    holdUntil_ = until;
    held_ = false;
}

void VlcPlayer::endHold()
{
    std::lock_guard lock(holdLock_);
    holdUntil_ = holdFrom_;
}

bool VlcPlayer::holdsTime(int64_t time)
{
    std::lock_guard lock(holdLock_);
    if (time < holdFrom_ || time >= holdUntil_)
        return false;
    held_ = true;
    return true;
}

void VlcPlayer::RaiseHeldTimeChanged()
{
    {
        std::lock_guard lock(holdLock_);
        if (!held_)
            return;
        held_ = false;
        holdUntil_ = holdFrom_;
    }
    emit mediaPlayerTimeChanged(GetVideoPosInMs());
}

void VlcPlayer::SetAudioVolume(int volume)
{
    if (player_ && volume >= 0 && volume <= 200)
        vlc->libvlc_audio_set_volume(player_, volume);
}

int64_t VlcPlayer::GetVideoLenInMs() const { return player_ ? vlc->libvlc_media_player_get_length(player_) : 0; }

int64_t VlcPlayer::GetVideoPosInMs() const { return player_ ? vlc->libvlc_media_player_get_time(player_) : 0; }

QByteArray VlcPlayer::GetVideoLenStr() const { return TimeText(GetVideoLenInMs()); }

QByteArray VlcPlayer::GetVideoPosStr() const { return TimeText(GetVideoPosInMs()); }

bool VlcPlayer::IsPlaying() const { return player_ && vlc->libvlc_media_player_is_playing(player_); }

void VlcPlayer::mouseDoubleClickEvent(QMouseEvent*) { emit dblClick(); }

void VlcPlayer::mousePressEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    mouseScreenPos_ = event->globalPosition().toPoint();
    emit mouseDown(p.x(), p.y());
}

void VlcPlayer::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    mouseScreenPos_ = event->globalPosition().toPoint();
    emit mouseMove(p.x(), p.y());
}

void VlcPlayer::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    mouseScreenPos_ = event->globalPosition().toPoint();
    emit mouseUp(p.x(), p.y());
}
