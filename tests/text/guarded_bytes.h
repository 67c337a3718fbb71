// Text placed so that its last byte is the last one before a page that may not be read: a scan
// that reads past the end of such a text faults instead of reading stray bytes unnoticed. Room
// handed out the same way makes a store past the room fault.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>
#include <string>

class guarded_bytes {
 public:
  // Room for texts up to `pages` pages long.
  explicit guarded_bytes(std::size_t pages = 1) {
    page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    usable_ = pages * page_;
    void* map = mmap(nullptr, usable_ + page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (map == MAP_FAILED) return;
    base_ = static_cast<char*>(map);
    if (mprotect(base_ + usable_, page_, PROT_NONE) != 0) {
      munmap(base_, usable_ + page_);
      base_ = nullptr;
    }
  }
  guarded_bytes(const guarded_bytes&) = delete;
  guarded_bytes& operator=(const guarded_bytes&) = delete;
  ~guarded_bytes() {
    if (base_) munmap(base_, usable_ + page_);
  }

  bool ready() const { return base_ != nullptr; }
  // The most bytes place and room take.
  std::size_t size() const { return usable_; }
  // A copy of text that ends where the unreadable page begins.
  const char* place(const std::string& text) {
    char* at = base_ + usable_ - text.size();
    std::memcpy(at, text.data(), text.size());
    return at;
  }
  // size writable bytes that end where the unreadable page begins.
  char* room(std::size_t size) { return base_ + usable_ - size; }

 private:
  std::size_t page_ = 0;
  std::size_t usable_ = 0;
  char* base_ = nullptr;
};
