// GUIDs: random ones from the host's random source, time-based ones from the clock with a
// process-wide counter so that two made in the same tick still differ.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "platform/api/win_bcrypt.h"
#include "platform/api/win_rpc.h"
#include "platform/machine/hex_text.h"

namespace {

bool randomBytes(void* buffer, size_t size) {
    return BCRYPT_SUCCESS(BCryptGenRandom(nullptr, static_cast<PUCHAR>(buffer), static_cast<ULONG>(size),
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

// 100-nanosecond ticks since 15 October 1582, the start of the version 1 clock.
std::uint64_t uuidClock() {
    constexpr std::uint64_t kGregorianToUnix100ns = 122192928000000000ULL;
    auto sinceUnix =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
    return static_cast<std::uint64_t>(sinceUnix.count() / 100) + kGregorianToUnix100ns;
}

struct SequentialState {
    std::mutex mutex;
    std::uint64_t lastTime = 0;
    BYTE node[6] = {};
    WORD clockSequence = 0;
    bool ready = false;
};

SequentialState& sequentialState() {
    static SequentialState state;
    return state;
}

}  // namespace

RPC_STATUS WINAPI UuidCreate(UUID* uuid) {
    if (uuid == nullptr) return RPC_S_INVALID_ARG;
    if (!randomBytes(uuid, sizeof *uuid)) return RPC_S_UUID_NO_ADDRESS;
    uuid->Data3 = static_cast<WORD>((uuid->Data3 & 0x0FFF) | 0x4000);
    uuid->Data4[0] = static_cast<BYTE>((uuid->Data4[0] & 0x3F) | 0x80);
    return RPC_S_OK;
}

RPC_STATUS WINAPI UuidCreateSequential(UUID* uuid) {
    if (uuid == nullptr) return RPC_S_INVALID_ARG;
    SequentialState& state = sequentialState();
    std::lock_guard lock(state.mutex);
    if (!state.ready) {
        if (!randomBytes(state.node, sizeof state.node) ||
            !randomBytes(&state.clockSequence, sizeof state.clockSequence))
            return RPC_S_UUID_NO_ADDRESS;
        state.node[0] |= 0x01;  // a multicast bit: this node is no network card's address
        state.ready = true;
    }
    // Never twice the same time: a later call in the same tick takes the next one.
    std::uint64_t time = std::max(uuidClock(), state.lastTime + 1);
    state.lastTime = time;
    uuid->Data1 = static_cast<DWORD>(time & 0xFFFFFFFFu);
    uuid->Data2 = static_cast<WORD>((time >> 32) & 0xFFFF);
    uuid->Data3 = static_cast<WORD>(((time >> 48) & 0x0FFF) | 0x1000);
    uuid->Data4[0] = static_cast<BYTE>(((state.clockSequence >> 8) & 0x3F) | 0x80);
    uuid->Data4[1] = static_cast<BYTE>(state.clockSequence & 0xFF);
    std::memcpy(uuid->Data4 + 2, state.node, sizeof state.node);
    return RPC_S_UUID_LOCAL_ONLY;
}

RPC_STATUS WINAPI UuidToStringW(const UUID* uuid, RPC_WSTR* text) {
    if (uuid == nullptr || text == nullptr) return RPC_S_INVALID_ARG;
    std::string narrow;
    platform::appendHexDigits(narrow, uuid->Data1, 8);
    narrow += '-';
    platform::appendHexDigits(narrow, uuid->Data2, 4);
    narrow += '-';
    platform::appendHexDigits(narrow, uuid->Data3, 4);
    narrow += '-' + platform::hexOfBytes(uuid->Data4, 2) + '-' + platform::hexOfBytes(uuid->Data4 + 2, 6);
    const size_t length = narrow.size();
    *text = new (std::nothrow) WCHAR[length + 1];
    if (*text == nullptr) return RPC_S_OUT_OF_MEMORY;
    for (size_t i = 0; i <= length; ++i) (*text)[i] = static_cast<WCHAR>(narrow[i]);
    return RPC_S_OK;
}

RPC_STATUS WINAPI RpcStringFreeW(RPC_WSTR* text) {
    if (text == nullptr) return RPC_S_INVALID_ARG;
    delete[] * text;
    *text = nullptr;
    return RPC_S_OK;
}
