// Which path the byte scans take. The SSE2 path where the compiler targets SSE2; the portable
// path elsewhere, and on any machine when the build defines TELVAR_PORTABLE_SCAN (CMake option
// of that name), so that the path a machine without SSE2 runs is compiled and tested too.
// On x86-64 the escapers also have forms that scan 32 bytes a step with AVX2, compiled for that
// instruction set alone (TELVAR_AVX2) and taken only where the processor has it: the program
// itself runs on any x86-64. Every scan selects its path with TELVAR_USE_SSE2() and
// TELVAR_AVX2_PATH() alone and includes no intrinsics header of its own.
#pragma once

#include <atomic>

#if defined(__SSE2__) && !defined(TELVAR_PORTABLE_SCAN)
#include <emmintrin.h>
// Function-like so that a file that tests it without including this header fails to
// compile instead of taking the portable path unnoticed.
#define TELVAR_USE_SSE2() 1
#else
#define TELVAR_USE_SSE2() 0
#endif

#if TELVAR_USE_SSE2() && defined(__x86_64__)
#include <immintrin.h>
#define TELVAR_AVX2_PATH() 1
// Marks a function compiled for AVX2: only code that checked chosen_scan_path() may call it.
#define TELVAR_AVX2 __attribute__((target("avx2")))
#else
#define TELVAR_AVX2_PATH() 0
#endif

// The forms of an escaper, narrowest first: bytes or words at a time, 16-byte SSE2 blocks,
// 32-byte AVX2 blocks. All of them write the same bytes.
enum class scan_path : unsigned char { scalar, sse2, avx2 };

namespace scan_path_detail {
extern std::atomic<scan_path> chosen;
}

// The form the escapers take: the widest one this build has and this processor runs, chosen
// once when the program starts (scalar for any text escaped before that).
inline scan_path chosen_scan_path() { return scan_path_detail::chosen.load(std::memory_order_relaxed); }
// The widest form this build has and this processor runs.
scan_path widest_scan_path();
// For tests and benchmarks: the escapers take path from now on, or the widest form there is
// when path is wider than that; returns the form taken. Not while another thread escapes.
scan_path choose_scan_path(scan_path path);
