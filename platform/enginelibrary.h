#pragma once
#include <QByteArray>
#include <QList>
#include <vlc/vlc.h>

// The engine library, loaded at its first use rather than at start-up.
#define ENGINE_FUNCTIONS(X)                                                                                            \
    X(libvlc_audio_set_volume)                                                                                         \
    X(libvlc_clearerr)                                                                                                 \
    X(libvlc_errmsg)                                                                                                   \
    X(libvlc_event_attach)                                                                                             \
    X(libvlc_event_detach)                                                                                             \
    X(libvlc_media_new_location)                                                                                       \
    X(libvlc_media_new_path)                                                                                           \
    X(libvlc_media_player_event_manager)                                                                               \
    X(libvlc_media_player_get_length)                                                                                  \
    X(libvlc_media_player_get_state)                                                                                   \
    X(libvlc_media_player_get_time)                                                                                    \
    X(libvlc_media_player_is_playing)                                                                                  \
    X(libvlc_media_player_new)                                                                                         \
    X(libvlc_media_player_play)                                                                                        \
    X(libvlc_media_player_release)                                                                                     \
    X(libvlc_media_player_set_media)                                                                                   \
    X(libvlc_media_player_set_pause)                                                                                   \
    X(libvlc_media_player_set_time)                                                                                    \
    X(libvlc_media_player_set_xwindow)                                                                                 \
    X(libvlc_media_player_stop)                                                                                        \
    X(libvlc_media_release)                                                                                            \
    X(libvlc_new)                                                                                                      \
    X(libvlc_release)                                                                                                  \
    X(libvlc_video_set_key_input)                                                                                      \
    X(libvlc_video_set_mouse_input)

struct EngineLibrary {
#define DECLARE(name) decltype(&::name) name = nullptr;
    ENGINE_FUNCTIONS(DECLARE)
#undef DECLARE
};

// The library with all its functions, loaded once; nullptr when it cannot be.
const EngineLibrary* loadEngineLibrary();
// Why the last attempt to load it failed (the loader's own text).
const char* engineLibraryError();

// The library loaded and an engine instance started with these arguments.
struct StartedEngine {
    const EngineLibrary* library = nullptr; // nullptr when it cannot be loaded (engineLibraryError says why)
    libvlc_instance_t* instance = nullptr; // nullptr then, and when the engine does not start with the arguments
};
StartedEngine startEngine(const QList<QByteArray>& arguments);

// True when the user asked for the engine's messages: VLC_VERBOSE is set,
// whose level the engine then follows itself. Otherwise the engine and the
// sound libraries under it say nothing on standard error.
bool engineMessagesAsked();
