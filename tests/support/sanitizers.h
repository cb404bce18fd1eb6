// Which sanitizer a test is built under, for the few tests whose runtime
// cannot run them as they are (the thread sanitizer under a file-size
// limit or after a fork, both under small address-space limits).
#pragma once

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define KIV_TEST_TSAN 1
#endif
#if __has_feature(address_sanitizer)
#define KIV_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
#define KIV_TEST_TSAN 1
#endif
#if defined(__SANITIZE_ADDRESS__)
#define KIV_TEST_ASAN 1
#endif
