/*
 * Loads the HTTP library at most once, even across threads, and runs its global set-up only when
 * loading succeeded; every later call returns the same table or nullptr.
 */
#include "platform/curllibrary.h"

#include "platform/sharedlibrary.h"

#include <mutex>

const CurlLibrary* loadCurlLibrary()
{
    static CurlLibrary library;
    static bool loaded = false;
    static std::once_flag once;
    std::call_once(once, [] {
        loaded = openSharedLibrary("libcurl.so.4", library, SHARED_LIBRARY_FILL(CURL_FUNCTIONS));
        if (loaded)
            library.curl_global_init(CURL_GLOBAL_DEFAULT);
    });
    return loaded ? &library : nullptr;
}
