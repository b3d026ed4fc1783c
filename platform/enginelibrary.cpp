#include "platform/enginelibrary.h"

#include "platform/sharedlibrary.h"

// Tried again at every call while it fails.
const EngineLibrary* loadEngineLibrary()
{
    static EngineLibrary library;
    static bool loaded = false;
    if (!loaded)
        loaded = openSharedLibrary("libvlc.so.5", library, SHARED_LIBRARY_FILL(ENGINE_FUNCTIONS));
    return loaded ? &library : nullptr;
}
