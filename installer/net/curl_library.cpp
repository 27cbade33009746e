#include "installer/net/curl_library.h"

#include <type_traits>

#include "system/error.h"
#include "system/loaded_module.h"
#include "system/log.h"
#include "system/translate.h"

namespace {

// The calls found in `library`; false (logged) when one is missing.
bool findCurlCalls(const LoadedModule& library, CurlCalls& calls) {
    bool complete = true;
#define ZOLVANE_CURL_FIND(name)                                                        \
    calls.name = library.function<std::remove_pointer_t<decltype(calls.name)>>(#name); \
    if (!calls.name) {                                                                 \
        LogLine(1) << "libcurl lacks " #name;                                          \
        complete = false;                                                              \
    }
    ZOLVANE_CURL_CALLS(ZOLVANE_CURL_FIND)
#undef ZOLVANE_CURL_FIND
    return complete;
}

CurlCalls loadCurlCalls() {
    // Never freed: handles and the shared connection cache live to the process's end.
    static const LoadedModule& library = *new LoadedModule(L"libcurl.dll");
    if (!library.loaded()) LogLine(1) << "libcurl cannot be loaded";
    CurlCalls calls;
    if (!library.loaded() || !findCurlCalls(library, calls) || calls.curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK)
        throw error(kErrorSystem, kAgainNoAdvice, kStateStable, kSupportMaybe) << translate("err_curl_init");
    return calls;
}

}  // namespace

const CurlCalls& curlCalls() {
    // Made by the first caller while the others wait; a failure is tried again at the next call.
    static const CurlCalls calls = loadCurlCalls();
    return calls;
}
