#include "platform/enginelibrary.h"

#include "platform/sharedlibrary.h"

namespace {
bool resolveEngine(void* handle, EngineLibrary& library)
{
    bool complete = true;
#define RESOLVE(name) complete = resolveFunction(handle, library.name, #name) && complete;
    ENGINE_FUNCTIONS(RESOLVE)
#undef RESOLVE
    return complete;
}
} // namespace

// Tried again at every call while it fails.
const EngineLibrary* loadEngineLibrary()
{
    static EngineLibrary library;
    static bool loaded = false;
    if (!loaded)
        loaded = openSharedLibrary("libvlc.so.5", library, resolveEngine);
    return loaded ? &library : nullptr;
}
