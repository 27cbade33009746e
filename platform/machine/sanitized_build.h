// Whether this build checks memory or threads with a sanitizer, whose allocator then stands in for
// glibc's. GCC names the sanitizer by a macro, clang by __has_feature: both are asked.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZOLVANE_SANITIZED_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZOLVANE_SANITIZED_BUILD 1
#endif
#endif

#ifndef ZOLVANE_SANITIZED_BUILD
#define ZOLVANE_SANITIZED_BUILD 0
#endif
