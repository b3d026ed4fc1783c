#include "platform/curllibrary.h"

#include <dlfcn.h>
#include <mutex>

const CurlLibrary* loadCurlLibrary()
{
    static const CurlLibrary* loaded = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return;
        static CurlLibrary library;
        bool complete = true;
#define RESOLVE(name)                                                                                                  \
    library.name = reinterpret_cast<decltype(library.name)>(dlsym(handle, #name));                                     \
    complete = complete && library.name;
        CURL_FUNCTIONS(RESOLVE)
#undef RESOLVE
        if (!complete) {
            dlclose(handle);
            return;
        }
        library.curl_global_init(CURL_GLOBAL_DEFAULT);
        loaded = &library;
    });
    return loaded;
}
