/*
 * Converts paths between UTF-8 and wide strings, loads whole files, copies an open fileio into
 * another file, overwrites files with zeros, queries file status and builds absolute paths. Most
 * public functions first pass their path through path_utf8_to_wide or path_wide_to_utf8, so an
 * empty name or one holding a NUL fails before any file is touched. The overwriting functions
 * share open_for_overwrite, write_zero_blocks and flush_to_disk: the file is opened in place,
 * zeros are written over its current size, and the result is pushed to the disk before the close.
 * get_full_path runs first the current folder from get_cwd and then the given path through
 * resolve_components, which builds one list of parts.
 */
#include "framework/io/uni_file_utils.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <type_traits>

#include "framework/io/uni_fileio.h"
#include "framework/text/qz_path.h"
#include "framework/text/qz_replace.h"
#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"

namespace {

// Zeroing goes block by block in this size, and a marker goes at the start of every eighth block
// (marker_every_bytes), that is at offsets 0, 4096, 8192 and so on.
constexpr u32 wipe_block_bytes = 512;
constexpr u64 marker_every_bytes = 8 * wipe_block_bytes;
// Zeros and copies move in pieces so a file of any size needs one bounded buffer.
constexpr u64 zero_piece_bytes = 1 << 20;
constexpr u64 copy_piece_bytes = 0x1000000;
// save_as refuses memory content at or above this size; content below it is written in a single
// call.
constexpr u64 memory_save_limit = 0x8000000;
// get_cwd starts at cwd_start_bytes and doubles the buffer on ERANGE, giving up once it has
// reached cwd_max_bytes: 512, 1024 and so on up to 1048576.
constexpr std::size_t cwd_start_bytes = 512;
constexpr std::size_t cwd_max_bytes = 1 << 20;

// Shared by load_file_bytes and load_file_text, where Buffer is std::vector<u8> or std::string.
// Only the first limit bytes are read; a limit of 0 or an empty file is a failure, with out left
// empty.
template <typename Buffer>
bool load_whole_file(Buffer& out, const std::string& path, u64 limit) {
  out.clear();
  std::wstring wide;
  if (limit == 0 || !path_utf8_to_wide(wide, path)) return false;
  uni::fileio file(wide, {.text_mode = true});
  if (!file.is_open()) return false;
  // A file longer than limit yields only its first limit bytes: a 10-byte file with limit 4 gives
  // 4 bytes and true.
  const u64 count = std::min(file.get_size(), limit);
  if (count == 0) return false;
  bool read = false;
  if constexpr (std::is_same_v<Buffer, std::string>)
    read = file.read_into_string(out, count, 0);
  else
    read = file.read_into_vector(out, count, 0);
  // A read cut short (an error, a file that shrank) must not pass for the whole file.
  if (read && out.size() == count) return true;
  out.clear();
  return false;
}

// Opens an existing file for writing in place, trying twice as the wipe always has.
bool open_for_overwrite(uni::fileio& file, const std::wstring& path) {
  if (path.empty()) return false;
  return file.open(path, {.write_access = true}) || file.open(path, {.write_access = true});
}

// Overwriting is pointless when the zeros stay in memory and the caller then
// removes the file: they are pushed to the disk, and the close must succeed.
bool flush_to_disk(uni::fileio& file) {
  // A device that cannot be synchronised (EINVAL) has nothing held back to push.
  const bool synced = fdatasync(file.descriptor) == 0 || errno == EINVAL;
  // The close runs even when the sync failed, so the descriptor is released either way; either
  // failure makes the result false.
  return file.close() && synced;
}

// Zero blocks of wipe_block_bytes are written from offset 0 for as long as the offset lies below
// the size read at the start. The last block is written whole even when the size is not a multiple
// of the block. An empty file gives false.
bool write_zero_blocks(uni::fileio& file, const std::vector<u8>* marker) {
  const u64 size = file.get_size();
  if (size == 0) return false;
  const std::vector<u8> zeros(wipe_block_bytes, 0);
  u32 counter = 0;
  for (u64 offset = 0; offset < size; offset += wipe_block_bytes) {
    if (!file.write_at(zeros.data(), wipe_block_bytes, offset)) return false;
    // Without a non-empty marker, only zeros are written; with one, only block offsets that are
    // multiples of marker_every_bytes get it.
    if (marker == nullptr || marker->empty() || offset % marker_every_bytes != 0) continue;
    // The counter follows the marker as four bytes, lowest first: the marker at offset 8192 is the
    // third and is followed by 02 00 00 00.
    const u8 count_bytes[4] = {static_cast<u8>(counter), static_cast<u8>(counter >> 8),
                               static_cast<u8>(counter >> 16), static_cast<u8>(counter >> 24)};
    if (!file.write_bytes_at(*marker, offset) ||
        !file.write_at(count_bytes, sizeof count_bytes, offset + marker->size()))
      return false;
    ++counter;
  }
  return true;
}

// On a failure before flush_to_disk, the fileio destructor closes the file without a sync.
bool wipe_blocks(std::wstring path, const std::vector<u8>* marker) {
  uni::fileio file;
  if (!open_for_overwrite(file, path)) return false;
  if (!write_zero_blocks(file, marker)) return false;
  return flush_to_disk(file);
}

// Appends the components of text (cut at sep) to parts, dropping "." and empty ones
// and letting ".." remove the last; true when the last component names a folder.
bool resolve_components(std::vector<std::string>& parts, const std::string& text, char sep) {
  bool names_folder = false;
  std::size_t start = 0;
  // The loop runs once more when text ends in sep, which gives an empty last component and marks a
  // folder. For example, "a/b/" adds a and b and returns true, while "a/../c" leaves only c and
  // returns false.
  while (start <= text.size()) {
    std::size_t end = text.find(sep, start);
    if (end == std::string::npos) end = text.size();
    const std::string component = text.substr(start, end - start);
    // Every component sets names_folder, so only the last one decides the result; a ".." on an
    // empty list removes nothing.
    names_folder = component.empty() || component == "." || component == "..";
    if (component == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!names_folder) {
      parts.push_back(component);
    }
    start = end + 1;
  }
  return names_folder;
}

}  // namespace

// ---- Path conversions ----

bool path_utf8_to_wide(std::wstring& out, const std::string& path) {
  out.clear();
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  // The decoder takes only shortest-form UTF-8, so what it accepts comes back unchanged.
  if (utf8_to_wide(out, path)) return true;
  out.clear();
  return false;
}

bool path_wide_to_utf8(std::string& out, const std::wstring& path) {
  // An empty result is refused as well as one holding a NUL, so an empty wide path fails here too.
  if (wide_to_utf8(out, path) && !out.empty() && out.find('\0') == std::string::npos) return true;
  out.clear();
  return false;
}

// ---- Whole files ----

bool load_file_bytes(std::vector<u8>& out, const std::string& path, u64 limit) {
  return load_whole_file(out, path, limit);
}

bool load_file_text(std::string& out, const std::string& path, u64 limit) {
  return load_whole_file(out, path, limit);
}

bool uni::fileio::save_memory_to_file(const std::string& path) {
  // Only a fileio in memory mode with content can be saved; the target is created or emptied.
  if (!is_open() || !in_memory || memory.empty() || path.empty()) return false;
  std::wstring wide;
  if (!path_utf8_to_wide(wide, path)) return false;
  fileio target(wide, {.write_access = true, .truncate = true});
  if (!target.is_open()) return false;
  const bool written = target.write_bytes(memory);
  return target.close() && written;
}

// Copies either the whole memory content or the file from its current offset to its recorded size
// into target. read_next moves the source's offset forward as the copy goes.
bool uni::fileio::save_as(std::wstring target, save_options options) {
  if (!is_open() || target.empty()) return false;
  fileio out;
  u64 count = 0;
  if (in_memory) {
    if (memory.size() >= memory_save_limit) return false;
    count = memory.size();
  } else {
    const u64 here = tell();
    // A recorded size of 100 at offset 30 gives 70 bytes to copy; an offset at or past the size
    // gives 0.
    count = size > here ? size - here : 0;
    if (!options.append) {
      // Truncating the file we read from would destroy it, copied part and all.
      qz_platform::file_status source;
      // When the target does not exist yet or its name does not convert, the identity check is
      // skipped and the open below creates the target.
      qz_platform::file_status existing;
      std::string target_utf8;
      if (path_wide_to_utf8(target_utf8, target) && qz_platform::descriptor_status(descriptor, source) &&
          qz_platform::path_status(target_utf8, existing) && source.device == existing.device &&
          source.inode == existing.inode)
        return false;
    }
  }
  // With allow_empty, an empty source still creates, empties or opens the target for append, and
  // then closes it.
  if (count == 0 && !options.allow_empty) return false;
  const bool target_open =
      options.append ? out.open_append(target, {}) : out.open(target, {.write_access = true, .truncate = true});
  if (!target_open) return false;
  if (count == 0) return out.close();
  if (in_memory) {
    const bool written = out.write(memory.data(), static_cast<u32>(count));
    return out.close() && written;
  }

  std::vector<u8> piece;
  try {
    piece.resize(std::min(count, copy_piece_bytes));
  } catch (const std::exception&) {
    return false;
  }
  for (u64 moved = 0; moved < count;) {
    u32 length = static_cast<u32>(std::min<u64>(piece.size(), count - moved));
    // A read that fails or ends early leaves the copy short: report it.
    if (!read_next(piece.data(), length) || length == 0) return false;
    if (!out.write(piece.data(), length)) return false;
    moved += length;
  }
  return out.close();
}

bool uni::fileio::save_as_utf8(const std::string& target, save_options options) {
  std::wstring wide;
  if (!path_utf8_to_wide(wide, target)) return false;
  return save_as(wide, options);
}

// ---- Overwriting ----

bool zero_file(const std::string& path) {
  // Writes zeros over the existing content in place and keeps the size, then pushes the zeros to
  // the disk. An empty file is only synced and closed.
  std::wstring wide;
  uni::fileio file;
  if (!path_utf8_to_wide(wide, path) || !open_for_overwrite(file, wide)) return false;
  const u64 size = file.get_size();
  std::vector<u8> zeros;
  try {
    zeros.resize(std::min(size, zero_piece_bytes));
  } catch (const std::exception&) {
    return false;
  }
  // The last piece is cut to what remains: a size of 1572864 goes out as 1048576 bytes and then
  // 524288.
  for (u64 offset = 0; offset < size; offset += zeros.size()) {
    const u32 length = static_cast<u32>(std::min<u64>(zeros.size(), size - offset));
    if (!file.write_at(zeros.data(), length, offset)) return false;
  }
  return flush_to_disk(file);
}

// The flag is ignored; the path is moved into a wipe without a marker.
bool wipe_file_w(std::wstring path, bool /*flag*/) { return wipe_blocks(std::move(path), nullptr); }

bool wipe_open_file(uni::fileio& file) {
  // The file stays open afterwards: it is synced but not closed, and a file in memory mode is
  // refused.
  if (!file.is_open() || file.in_memory || !write_zero_blocks(file, nullptr)) return false;
  return fdatasync(file.descriptor) == 0 || errno == EINVAL;
}

bool wipe_file(const std::string& path, bool flag) {
  std::wstring wide;
  return path_utf8_to_wide(wide, path) && wipe_file_w(wide, flag);
}

bool wipe_file_marked_w(std::wstring path, const std::vector<u8>& marker, bool /*flag*/) {
  return wipe_blocks(std::move(path), &marker);
}

bool wipe_file_marked(const std::string& path, const std::vector<u8>& marker, bool flag) {
  std::wstring wide;
  return path_utf8_to_wide(wide, path) && wipe_file_marked_w(wide, marker, flag);
}

// ---- Status queries ----

void clear_stat(qz_platform::file_status* record) {
  // A null record is passed over, so callers may clear the record before they check it.
  if (record != nullptr) qz_platform::clear_status(*record);
}

int stat_file(const char* path, qz_platform::file_status* record) {
  if (record == nullptr) return -1;
  // The record is cleared before the path is checked, so a failed query leaves it cleared.
  clear_stat(record);
  if (path == nullptr) return -1;
  return qz_platform::path_status(path, *record) ? 0 : -1;
}

int stat_file_wcs(const wchar_t* path, qz_platform::file_status* record) {
  clear_stat(record);
  std::string utf8;
  if (path == nullptr || !path_wide_to_utf8(utf8, path)) return -1;
  return stat_file(utf8.c_str(), record);
}

bool stat_file_w(qz_platform::file_status* record, const std::wstring& path) {
  clear_stat(record);
  std::string utf8;
  return path_wide_to_utf8(utf8, path) && stat_file(utf8.c_str(), record) == 0;
}

bool stat_path_utf8(qz_platform::file_status* record, const std::string& path) {
  clear_stat(record);
  std::wstring wide;
  if (!path_utf8_to_wide(wide, path)) return false;
  strip_trailing_slashes_wide(wide);
  return stat_file_w(record, wide);
}

int fstat_fd(int descriptor, qz_platform::file_status* record) {
  if (record == nullptr) return -1;
  // Unlike stat_file, this does not clear the record first.
  return qz_platform::descriptor_status(descriptor, *record) ? 0 : -1;
}

bool is_directory(const std::string& path) {
  qz_platform::file_status status;
  return stat_path_utf8(&status, path) && status.is_directory();
}

bool is_directory_w(const std::wstring& path) {
  qz_platform::file_status status;
  return stat_file_w(&status, path) && status.is_directory();
}

// 0 means failure: either the path does not convert or it cannot be queried.
u64 get_file_inode(const std::string& path) {
  std::wstring wide;
  return path_utf8_to_wide(wide, path) ? get_file_inode_w(wide) : 0;
}

u64 get_file_inode_w(const std::wstring& path) {
  qz_platform::file_status status;
  return stat_file_w(&status, path) ? status.inode : 0;
}

bool uni::fileio::list_zone_identifier(std::vector<std::string>& out) {
  out.clear();
  std::string candidate;
  if (!is_open() || !path_wide_to_utf8(candidate, name)) return false;
  // The candidate is the open file's own name with ":Zone.Identifier" added. It is listed only
  // when a status query of that name succeeds, and true means it was found.
  candidate += ":Zone.Identifier";
  qz_platform::file_status status;
  if (stat_path_utf8(&status, candidate)) out.push_back(candidate);
  return !out.empty();
}

bool list_zone_identifier(std::vector<std::string>& out, const std::string& path) {
  out.clear();
  std::wstring wide;
  if (!path_utf8_to_wide(wide, path)) return false;
  uni::fileio file(wide, {});
  return file.is_open() && file.list_zone_identifier(out);
}

// ---- The current folder and absolute paths ----

std::string get_cwd() {
  std::string buffer(cwd_start_bytes, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    // Any error other than ERANGE gives an empty string, and so does ERANGE once the buffer has
    // reached cwd_max_bytes.
    if (errno != ERANGE || buffer.size() >= cwd_max_bytes) return std::string();
    buffer.resize(buffer.size() * 2);
  }
  // getcwd leaves a NUL-terminated name inside the larger buffer, and the string is cut to that
  // name.
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

std::wstring get_cwd_w() {
  std::wstring out;
  if (!utf8_to_wide(out, get_cwd())) out.clear();
  return out;
}

std::string get_full_path(std::string path, char separator) {
  // Double quotes always become spaces; single quotes become spaces only when at least two are
  // present, so "it's" keeps its apostrophe. The trim then drops the spaces that a surrounding
  // pair left behind.
  replace_char(path, '"', ' ', false);
  const std::size_t apostrophe = path.find('\'');
  if (apostrophe != std::string::npos && path.find('\'', apostrophe + 1) != std::string::npos)
    replace_char(path, '\'', ' ', false);
  if (!trim_whitespace(path)) return std::string();
  char sep = separator;
  // The separator is the one the path itself uses, with '/' taking precedence over '\\'; the
  // argument counts only when the path holds neither.
  if (path.find('/') != std::string::npos)
    sep = '/';
  else if (path.find('\\') != std::string::npos)
    sep = '\\';
  // A path that starts with the separator, or has ':' as its second character as in "C:", is
  // returned unchanged, without resolving "." or "..".
  if (path[0] == sep || (path.size() > 1 && path[1] == ':')) return path;

  // Resolving against "/" when the current folder is unknown would name another file.
  const std::string cwd = get_cwd();
  if (cwd.empty()) return std::string();
  std::vector<std::string> parts;
  // The current folder is always split at '/', whatever sep is, and its leading empty component is
  // dropped.
  resolve_components(parts, cwd, '/');
  const bool names_folder = resolve_components(parts, path, sep);
  std::string result;
  for (const std::string& part : parts) {
    result += sep;
    result += part;
  }
  // With cwd "/home/u", "x/../y/" gives the parts home, u, y and the result "/home/u/y/". With cwd
  // "/", ".." leaves no parts and gives "/".
  if (result.empty() || names_folder) result += sep;
  return result;
}

std::wstring get_full_path_w(std::wstring path, wchar_t separator) {
  std::string utf8;
  std::wstring out;
  if (!path_wide_to_utf8(utf8, path)) return out;
  // A separator outside ASCII does not fit in one char, so '/' is used instead.
  const char sep = (separator > 0 && separator < 0x80) ? static_cast<char>(separator) : '/';
  if (!utf8_to_wide(out, get_full_path(utf8, sep))) out.clear();
  return out;
}

// ---- Placeholders of this platform ----

bool parse_record_lists(std::vector<std::string>& first, std::vector<std::string>& second,
                        const std::string& /*text*/) {
  // Both lists are emptied and nothing is parsed; the result is always false.
  first.clear();
  second.clear();
  return false;
}

// Always returns 0 after emptying the map.
int clear_u64_map(std::map<u64, u64>& map) {
  map.clear();
  return 0;
}
