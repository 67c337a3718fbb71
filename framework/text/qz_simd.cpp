#include "framework/text/qz_simd.h"

scan_path widest_scan_path() {
#if TELVAR_AVX2_PATH()
  // The processor's own answer, which also requires the system to keep the wide registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) return scan_path::avx2;
#endif
  return TELVAR_USE_SSE2() ? scan_path::sse2 : scan_path::scalar;
}

scan_path choose_scan_path(scan_path path) {
  const scan_path widest = widest_scan_path();
  const scan_path taken = path <= widest ? path : widest;
  scan_path_detail::chosen.store(taken, std::memory_order_relaxed);
  return taken;
}

namespace scan_path_detail {
std::atomic<scan_path> chosen{widest_scan_path()};
}
