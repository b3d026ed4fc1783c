#include "platform/enginelibrary.h"

#include "platform/sharedlibrary.h"

#include <cstdlib>
#include <string>

namespace {
std::string loadError;

// The engine's sound output and MIDI synthesizer print through their own
// loggers, past the engine's verbosity: with no sound device, a line for
// every audio block the engine tries to play.
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}
void quietSynthesizerLog(int, const char*, void*) {}

void silenceSoundLibraries()
{
    // Left open: the engine's plugins load the same libraries and keep them.
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
        using SetHandler = int (*)(decltype(&quietAlsaError));
        if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler")))
            set(&quietAlsaError);
    }
    if (void* synthesizer = dlopen("libfluidsynth.so.3", RTLD_NOW | RTLD_LOCAL)) {
        using LogFunction = decltype(&quietSynthesizerLog);
        using SetLog = LogFunction (*)(int, LogFunction, void*);
        if (auto set = reinterpret_cast<SetLog>(dlsym(synthesizer, "fluid_set_log_function")))
            for (int level = 0; level <= 4; ++level) // panic, error, warning, information, debug
                set(level, &quietSynthesizerLog, nullptr);
    }
}
} // namespace

// Tried again at every call while it fails.
const EngineLibrary* loadEngineLibrary()
{
    static EngineLibrary library;
    static bool loaded = false;
    if (!loaded) {
        dlerror();
        loaded = openSharedLibrary("libvlc.so.5", library, SHARED_LIBRARY_FILL(ENGINE_FUNCTIONS));
        if (loaded) {
            if (!engineMessagesAsked())
                silenceSoundLibraries();
        } else {
            const char* reason = dlerror();
            loadError = reason ? reason : "libvlc.so.5 cannot be loaded";
        }
    }
    return loaded ? &library : nullptr;
}

const char* engineLibraryError() { return loadError.c_str(); }

StartedEngine startEngine(const QList<QByteArray>& arguments)
{
    StartedEngine started;
    started.library = loadEngineLibrary();
    if (!started.library)
        return started;
    QList<const char*> argv;
    argv.reserve(arguments.size());
    for (const QByteArray& argument : arguments)
        argv.append(argument.constData());
    started.instance = started.library->libvlc_new(int(argv.size()), argv.constData());
    return started;
}

bool engineMessagesAsked() { return std::getenv("VLC_VERBOSE") != nullptr; }
