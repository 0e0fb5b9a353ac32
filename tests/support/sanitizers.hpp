#pragma once

// Which sanitizer the tests are built with, for the few tests whose subject a sanitizer's own
// machinery changes (deferred signal handlers, memory held in quarantine).

namespace e2e {

#if defined(__has_feature)
#define QUARBEL_HAS_FEATURE(x) __has_feature(x)
#else
#define QUARBEL_HAS_FEATURE(x) 0
#endif

#if defined(__SANITIZE_THREAD__) || QUARBEL_HAS_FEATURE(thread_sanitizer)
inline constexpr bool kThreadSanitizer = true;
#else
inline constexpr bool kThreadSanitizer = false;
#endif

#if defined(__SANITIZE_ADDRESS__) || QUARBEL_HAS_FEATURE(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif

#undef QUARBEL_HAS_FEATURE

}  // namespace e2e
