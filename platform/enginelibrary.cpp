#include "platform/enginelibrary.h"

#include <dlfcn.h>

const EngineLibrary* loadEngineLibrary()
{
    static const EngineLibrary* loaded = nullptr;
    if (loaded)
        return loaded;
    void* handle = dlopen("libvlc.so.5", RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return nullptr;
    static EngineLibrary library;
    bool complete = true;
#define RESOLVE(name)                                                                                                  \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name));                                     \
    complete = complete && library.name;
    ENGINE_FUNCTIONS(RESOLVE)
#undef RESOLVE
    if (!complete) {
        dlclose(handle);
        return nullptr;
    }
    loaded = &library;
    return loaded;
}
