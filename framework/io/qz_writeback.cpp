#include "framework/io/qz_writeback.h"

#include <fcntl.h>

bool file_writeback::start() const {
  if (descriptor_ < 0) return false;
  // Offset 0 and length 0: the whole file, however far it has grown.
  return sync_file_range(descriptor_, 0, 0, SYNC_FILE_RANGE_WRITE) == 0;
}
