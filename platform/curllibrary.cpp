#include "platform/curllibrary.h"

#include "platform/sharedlibrary.h"

#include <mutex>

namespace {
bool resolveCurl(void* handle, CurlLibrary& library)
{
    bool complete = true;
#define RESOLVE(name) complete = resolveFunction(handle, library.name, #name) && complete;
    CURL_FUNCTIONS(RESOLVE)
#undef RESOLVE
    return complete;
}
} // namespace

const CurlLibrary* loadCurlLibrary()
{
    static CurlLibrary library;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        loaded = openSharedLibrary("libcurl.so.4", library, resolveCurl);
        if (loaded)
            library.curl_global_init(CURL_GLOBAL_DEFAULT);
    });
    return loaded ? &library : nullptr;
}
