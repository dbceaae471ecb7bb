// A broken promise stops the process at once, so that libFuzzer keeps the
// input and a replay points at the file that caused it.
#pragma once

namespace fuzzing {

inline void require(bool condition)
{
    if (!condition) {
        __builtin_trap();
    }
}

} // namespace fuzzing

// For checks that scan whole images: left out of the coverage
// instrumentation, which would otherwise trace every compare of a scan over
// 64 MiB and slow such inputs tenfold. Only clang instruments coverage.
#if defined(__clang__)
#define FUZZING_NOT_COVERED __attribute__((no_sanitize("coverage")))
#else
#define FUZZING_NOT_COVERED
#endif
