// libcurl, loaded when the first transfer needs it: with the libraries under it, it is the
// larger part of a start, and most runs (a version query, a listing of a local source, an
// install from a directory) transfer nothing.
#pragma once

#include <curl/curl.h>

#define ZOLVANE_CURL_CALLS(X) \
    X(curl_global_init)       \
    X(curl_easy_init)         \
    X(curl_easy_cleanup)      \
    X(curl_easy_setopt)       \
    X(curl_easy_getinfo)      \
    X(curl_easy_perform)      \
    X(curl_easy_strerror)     \
    X(curl_easy_escape)       \
    X(curl_free)              \
    X(curl_share_init)        \
    X(curl_share_setopt)      \
    X(curl_share_cleanup)

// The libcurl calls the program makes, each under its own name.
struct CurlCalls {
#define ZOLVANE_CURL_MEMBER(name) decltype(&::name) name = nullptr;
    ZOLVANE_CURL_CALLS(ZOLVANE_CURL_MEMBER)
#undef ZOLVANE_CURL_MEMBER
};

// libcurl's calls, the library loaded and set up (curl_global_init) on the first call. Raises
// "err_curl_init" (kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) when it cannot be
// loaded or lacks a call.
const CurlCalls& curlCalls();
