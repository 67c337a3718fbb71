// Which path the byte scans take. The SSE2 path where the compiler targets SSE2; the portable
// path elsewhere, and on any machine when the build defines TELVAR_PORTABLE_SCAN (CMake option
// of that name), so that the path a machine without SSE2 runs is compiled and tested too.
// Every scan selects its path with TELVAR_USE_SSE2() alone and includes no intrinsics header
// of its own.
#pragma once

#if defined(__SSE2__) && !defined(TELVAR_PORTABLE_SCAN)
#include <emmintrin.h>
// Function-like so that a file that tests it without including this header fails to
// compile instead of taking the portable path unnoticed.
#define TELVAR_USE_SSE2() 1
#else
#define TELVAR_USE_SSE2() 0
#endif
