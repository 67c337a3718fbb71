// The chunked line reader at a random chunk size gives the lines of a one-chunk read of the
// same bytes: UTF-8, with a UTF-8 mark, UTF-16LE with its mark, and without detection. Under a
// random line limit it gives the same lines up to the first one too long, none of them longer.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/io/uni_fileio.h"
#include "fuzz/fuzz_support.h"

namespace {

struct collected {
  std::vector<std::string> lines;
  std::vector<u64> offsets;
};

u64 collect(uni::fileio&, collected& into, std::vector<std::string>& lines, u32 count, u64 offset) {
  into.lines.insert(into.lines.end(), lines.begin(), lines.begin() + count);
  into.offsets.push_back(offset);
  return 1;
}

// Every line of bytes, read in chunks of chunk_bytes, lines of at most max_line_bytes.
std::vector<std::string> lines_of(const std::vector<u8>& bytes, u32 chunk_bytes, bool trim, bool skip_empty,
                                  bool detect_bom, uni::fileio::line_reading& result,
                                  u64 max_line_bytes = uni::fileio::default_max_line_bytes) {
  uni::fileio file(bytes, {.text_mode = true});
  collected into;
  result = file.for_each_line(collect, into,
                              {.trim = trim, .skip_empty = skip_empty, .detect_bom = detect_bom,
                               .chunk_bytes = chunk_bytes, .max_line_bytes = max_line_bytes});
  return into.lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::input in(data, size);
  const uint32_t chunk = in.in_range(1, 300);
  const bool trim = in.flag();
  const bool skip_empty = in.flag();
  const bool detect_bom = in.flag();
  std::vector<u8> bytes;
  switch (in.byte() % 3) {
    case 1: bytes = {0xEF, 0xBB, 0xBF}; break;
    case 2: bytes = {0xFF, 0xFE}; break;
    default: break;
  }
  bytes.insert(bytes.end(), in.data(), in.data() + in.size());

  uni::fileio::line_reading whole_result;
  uni::fileio::line_reading chunked_result;
  uni::fileio::line_reading limited_result;
  const std::vector<std::string> whole = lines_of(bytes, 1 << 20, trim, skip_empty, detect_bom, whole_result);
  const std::vector<std::string> chunked = lines_of(bytes, chunk, trim, skip_empty, detect_bom, chunked_result);
  fuzz::require(whole_result.how == chunked_result.how, "the chunk size changes the reader's result");
  fuzz::require(whole == chunked, "the chunk size changes the lines");

  const u64 limit = in.in_range(0, 200);
  const std::vector<std::string> limited = lines_of(bytes, chunk, trim, skip_empty, detect_bom, limited_result, limit);
  const bool cut = limited_result.how == uni::fileio::line_reading::end::line_too_long;
  fuzz::require(cut || limited_result.whole(), "a line limit fails a reading otherwise");
  fuzz::require(cut ? limited.size() < whole.size() || skip_empty : limited == whole,
                "a reading under a line limit that no line passes differs");
  for (size_t i = 0; i < limited.size() && i < whole.size(); ++i) {
    fuzz::require(limited[i] == whole[i], "a line limit changes the lines before the line too long");
    fuzz::require(limited[i].size() <= limit, "a line longer than the limit is delivered");
  }
  fuzz::require(limited.size() <= whole.size(), "a line limit adds lines");
  return 0;
}
