// Whether the test program is built with AddressSanitizer (scripts/sanitize, build-asan/). Its
// shadow memory and the freed memory it holds back make the process's resident memory several
// times what the code takes, and its checks make every step slower: a test that bounds the
// process's memory, or the waits of clients beside a loaded server, would measure the sanitizer
// rather than the code. Such a test is skipped there; the normal build runs it.
#pragma once

#include <gtest/gtest.h>

namespace mirelva::test {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

}  // namespace mirelva::test

#define MIRELVA_SKIP_WHEN_SANITIZED()                                                                  \
  if (::mirelva::test::kSanitized)                                                                     \
  GTEST_SKIP() << "bounds the process's memory or a client's wait, which the sanitizers distort; the " \
                  "normal build runs it"
