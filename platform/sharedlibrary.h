#pragma once
#include <dlfcn.h>

// Opens a shared library at run time and fills a table of its functions with
// fill(handle, table), which returns false when one is missing; the library is
// closed again then. True when every function was found.
template <typename Table, typename Fill>
bool openSharedLibrary(const char* soname, Table& table, Fill fill)
{
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return false;
    if (!fill(handle, table)) {
        dlclose(handle);
        return false;
    }
    return true;
}

// One function of a table, found by its own name.
template <typename Function>
bool resolveFunction(void* handle, Function& slot, const char* name)
{
    slot = reinterpret_cast<Function>(dlsym(handle, name));
    return slot != nullptr;
}

// fill for a table whose functions are listed as FUNCTIONS(X), each X(name)
// naming a member that holds the library's function of that name.
#define SHARED_LIBRARY_RESOLVE_ONE(name) complete = resolveFunction(handle, library.name, #name) && complete;
#define SHARED_LIBRARY_FILL(FUNCTIONS)                                                                                 \
    [](void* handle, auto& library) {                                                                                  \
        bool complete = true;                                                                                          \
        FUNCTIONS(SHARED_LIBRARY_RESOLVE_ONE)                                                                          \
        return complete;                                                                                               \
    }
