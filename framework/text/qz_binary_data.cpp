#include "framework/text/qz_binary_data.h"

#include <algorithm>
#include <string_view>

namespace {

struct binary_signature {
  binary_data kind;
  const char* name;
  std::string_view opening;
  // What must follow the opening, for a format whose opening alone a text could begin with;
  // null when the opening is enough.
  bool (*follows)(std::string_view rest) = nullptr;
};

using namespace std::string_view_literals;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// bzip2 writes its block size, 1 to 9 (hundreds of kilobytes), after "BZh".
bool bzip2_block_size(std::string_view rest) { return !rest.empty() && rest[0] >= '1' && rest[0] <= '9'; }

// A PDF names its version after "%PDF-": "1.4", "2.0".
bool pdf_version(std::string_view rest) {
  return rest.size() >= 3 && is_digit(rest[0]) && rest[1] == '.' && is_digit(rest[2]);
}

// The opening bytes each format writes first; none of them opens a text a user would convert.
constexpr binary_signature signatures[] = {
    {binary_data::sqlite_database, "an SQLite database", "SQLite format 3\0"sv},
    {binary_data::gzip_file, "a gzip file", "\x1F\x8B\x08"sv},
    {binary_data::zip_file, "a zip file", "PK\x03\x04"sv},
    {binary_data::zip_file, "a zip file", "PK\x05\x06"sv},  // an archive without members
    {binary_data::xz_file, "an xz file", "\xFD" "7zXZ\0"sv},
    {binary_data::bzip2_file, "a bzip2 file", "BZh"sv, bzip2_block_size},
    {binary_data::zstd_file, "a zstd file", "\x28\xB5\x2F\xFD"sv},
    {binary_data::sevenzip_archive, "a 7z archive", "7z\xBC\xAF\x27\x1C"sv},
    {binary_data::png_image, "a PNG image", "\x89PNG\r\n\x1A\n"sv},
    {binary_data::jpeg_image, "a JPEG image", "\xFF\xD8\xFF"sv},
    {binary_data::pdf_document, "a PDF document", "%PDF-"sv, pdf_version},
    {binary_data::elf_program, "an ELF program", "\x7F" "ELF"sv},
};

// More NULs than one in 16 of the sample is far past any text: a database page or a program's
// headers are mostly NULs, a cell with a stray NUL has one among many bytes. A shorter buffer is
// held to the same count, so that the few stray NULs of a short text never make it binary.
constexpr std::size_t nul_limit = binary_sample_bytes / 16;

}  // namespace

binary_data binary_data_kind(const void* data, std::size_t length) {
  if (data == nullptr || length == 0) return binary_data::none;
  const std::string_view bytes(static_cast<const char*>(data), length);
  for (const binary_signature& signature : signatures) {
    if (!bytes.starts_with(signature.opening)) continue;
    if (signature.follows == nullptr || signature.follows(bytes.substr(signature.opening.size()))) return signature.kind;
  }
  const std::string_view sample = bytes.substr(0, binary_sample_bytes);
  const auto nuls = static_cast<std::size_t>(std::count(sample.begin(), sample.end(), '\0'));
  return nuls > nul_limit ? binary_data::nul_dense : binary_data::none;
}

const char* binary_data_name(binary_data kind) {
  if (kind == binary_data::nul_dense) return "binary data";
  for (const binary_signature& signature : signatures) {
    if (signature.kind == kind) return signature.name;
  }
  return "";
}
