#pragma once
// What the audio fuzz harnesses ask of the build's instrumentation: FUZZ_ASAN where
// AddressSanitizer is on (gcc's macro or clang's feature test), with its poisoning interface,
// and NO_COVERAGE for the harness's own plain loops, whose comparison hooks give the fuzzer
// nothing to steer by.
#if defined(__SANITIZE_ADDRESS__)
#define FUZZ_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FUZZ_ASAN 1
#endif
#endif
#if defined(FUZZ_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#if defined(__clang__)
#define NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define NO_COVERAGE
#endif
