#pragma once
// The functions are called through the table, so the type-checking macros
// that share their names must not exist.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

// The HTTP library and its many dependencies, loaded at the first fetch rather than at start-up.
#define CURL_FUNCTIONS(X)                                                                                              \
    X(curl_easy_cleanup)                                                                                               \
    X(curl_easy_getinfo)                                                                                               \
    X(curl_easy_init)                                                                                                  \
    X(curl_easy_perform)                                                                                               \
    X(curl_easy_setopt)                                                                                                \
    X(curl_easy_strerror)                                                                                              \
    X(curl_global_init)

struct CurlLibrary {
#define DECLARE(name) decltype(&::name) name = nullptr;
    CURL_FUNCTIONS(DECLARE)
#undef DECLARE
};

// The library with all its functions, loaded once; nullptr when it cannot be.
const CurlLibrary* loadCurlLibrary();
