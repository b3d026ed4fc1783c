/*
 * Plays a MIDI tune through the engine library, which is loaded and started at the first open with
 * process-wide arguments. `open` makes the name absolute, checks it is a regular file, creates the
 * engine and player once, and hands the player the medium. `play`, `playFromStart`, `mode` and
 * `stop` act only while a tune is open. `close` detaches the medium but keeps the engine and
 * player for the next open; the destructor releases them. `vlc` is shared by every Tune and set at
 * the first successful start.
 */
#include "platform/tune.h"

#include "platform/enginelibrary.h"

#include <filesystem>

namespace {
const char* const SoundFont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

// Set once the engine library is loaded, at the first open.
const EngineLibrary* vlc = nullptr;

// It is computed at first use; `createEngine` reads it only while no player exists, so a change
// reaches only a Tune not yet started.
QList<QByteArray>& engineArguments()
{
    static QList<QByteArray> arguments = Tune::defaultEngineArguments();
    return arguments;
}
} // namespace

Tune::Tune() = default;

Tune::~Tune()
{
    // A player exists only after a successful start, so `vlc` is set here.
    if (player_) {
        vlc->libvlc_media_player_stop(player_);
        vlc->libvlc_media_player_release(player_);
    }
    if (engine_)
        vlc->libvlc_release(engine_);
}

void Tune::setEngineArguments(const QList<QByteArray>& arguments) { engineArguments() = arguments; }

QList<QByteArray> Tune::defaultEngineArguments()
{
    QList<QByteArray> arguments{"--no-video", "--no-xlib", QByteArray("--soundfont=") + SoundFont};
    if (!engineMessagesAsked())
        arguments.prepend("--quiet");
    return arguments;
}

bool Tune::createEngine()
{
    // Once a player exists, the engine is reused and the arguments are not read again.
    if (player_)
        return true;
    const StartedEngine started = startEngine(engineArguments());
    if (!started.instance)
        return false;
    vlc = started.library;
    engine_ = started.instance;
    player_ = vlc->libvlc_media_player_new(engine_);
    // The instance is released so that the next open starts afresh with the arguments then
    // current.
    if (!player_) {
        vlc->libvlc_release(engine_);
        engine_ = nullptr;
        return false;
    }
    return true;
}

bool Tune::open(const QByteArray& fileName)
{
    close();
    // The name is resolved against the current folder as it is now.
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(fileName.toStdString(), error);
    // The error_code overloads report failure without throwing; a missing path is not a regular
    // file.
    if (error || !std::filesystem::is_regular_file(path, error) || !createEngine())
        return false;
    libvlc_media_t* media = vlc->libvlc_media_new_path(engine_, path.c_str());
    if (!media)
        return false;
    vlc->libvlc_media_player_set_media(player_, media);
    vlc->libvlc_media_release(media);
    open_ = true;
    return true;
}

void Tune::play()
{
    if (open_)
        vlc->libvlc_media_player_play(player_);
}

void Tune::playFromStart()
{
    if (!open_)
        return;
    // An ended player only plays again after a stop, and then from the start.
    vlc->libvlc_media_player_stop(player_);
    vlc->libvlc_media_player_play(player_);
}

bool Tune::mode(QByteArray& reply)
{
    if (!open_)
        return false;
    // Any state not listed, such as opening or buffering, counts as "playing".
    switch (vlc->libvlc_media_player_get_state(player_)) {
    case libvlc_Ended:
    case libvlc_Stopped:
    case libvlc_Error:
        reply = "stopped";
        break;
    case libvlc_Paused:
        reply = "paused";
        break;
    case libvlc_NothingSpecial:
        reply = "not ready";
        break;
    default:
        reply = "playing";
        break;
    }
    return true;
}

void Tune::stop()
{
    if (open_)
        vlc->libvlc_media_player_stop(player_);
}

void Tune::close()
{
    if (!open_)
        return;
    vlc->libvlc_media_player_stop(player_);
    // Clearing the medium leaves the player holding no file until the next open.
    vlc->libvlc_media_player_set_media(player_, nullptr);
    open_ = false;
}
