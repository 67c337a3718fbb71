/*
 * Checks binary_data_kind on byte buffers: whole format openings, the same openings cut short or
 * written as text, CSV texts with and without high bytes, and NUL counts placed around the edge of
 * the sample. Each case compares names from binary_data_name, so a mismatch prints both kinds. A
 * second test fixes the message name of every kind. csv_rows builds a text long enough to fill the
 * sample, and with_nuls plants NULs in it at chosen offsets.
 */
#include "framework/text/qz_binary_data.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using namespace std::string_literals;

// A CSV of rows, at_least bytes of it or a few more, so that the sample of binary_data_kind is full.
std::string csv_rows(std::size_t at_least) {
  // The header is 18 bytes, so the first added row is numbered 18. Each later row carries the
  // running size, which keeps the rows from all being the same.
  std::string text = "host,user,result\r\n";
  while (text.size() < at_least) text += "WS-" + std::to_string(text.size()) + ",jmarsh,ok\r\n";
  return text;
}

// count NULs spread over text from offset at on, one in every stride bytes.
std::string with_nuls(std::string text, std::size_t at, std::size_t count, std::size_t stride) {
  // The caller must keep at + (count - 1) * stride inside text, because operator[] does no bounds
  // check. For example, count 257 with stride 15 from offset 0 writes offsets 0, 15, …, 3840.
  for (std::size_t k = 0; k < count; ++k) text[at + k * stride] = '\0';
  return text;
}

TEST(BinaryDataKind, TellsFormatsBySignatureAndOtherDataByItsNuls) {
  // The text is twice the sample, so the sample window is all text and NULs can still be placed
  // past its end.
  const std::string rows = csv_rows(2 * binary_sample_bytes);
  struct kind_case {
    const char* name;
    std::string bytes;
    binary_data expected;
  };
  // Cases with embedded NULs use the s suffix so that the string keeps them. Literals such as
  // "\xFD" "7zXZ" are split because a hex escape would otherwise absorb the hex digit that
  // follows. The 256 and 257 cases show that nul_dense needs more than 256 NULs within the sample.
  // With stride 1 from binary_sample_bytes - 256, the 257th NUL lands on offset
  // binary_sample_bytes, the first byte past the sample, so only 256 of them count.
  const kind_case cases[] = {
      {"SQLite database", "SQLite format 3\0\x10\0\x01\x01"s, binary_data::sqlite_database},
      {"gzip file", "\x1F\x8B\x08\0\0\0\0\0\0\x03"s, binary_data::gzip_file},
      {"zip file", "PK\x03\x04\x14\0\0\0"s, binary_data::zip_file},
      {"zip file without members", "PK\x05\x06\0\0\0\0"s, binary_data::zip_file},
      {"xz file", "\xFD" "7zXZ\0\0\x04\xE6\xD6\xB4\x46"s, binary_data::xz_file},
      {"bzip2 file", "BZh91AY&SY\x8B\x27"s, binary_data::bzip2_file},
      {"bzip2 file of the smallest blocks", "BZh11AY&SY"s, binary_data::bzip2_file},
      {"zstd file", "\x28\xB5\x2F\xFD\x24\x1D\xE9\0"s, binary_data::zstd_file},
      {"7z archive", "7z\xBC\xAF\x27\x1C\0\x04"s, binary_data::sevenzip_archive},
      {"PNG image", "\x89PNG\r\n\x1A\n\0\0\0\rIHDR"s, binary_data::png_image},
      {"JPEG image", "\xFF\xD8\xFF\xE0\0\x10JFIF\0"s, binary_data::jpeg_image},
      {"JPEG image with its EXIF block", "\xFF\xD8\xFF\xE1\x1C\x45" "Exif\0"s, binary_data::jpeg_image},
      {"PDF document", "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n", binary_data::pdf_document},
      {"PDF document of version 2", "%PDF-2.0\r\n", binary_data::pdf_document},
      {"ELF program", "\x7F" "ELF\x02\x01\x01\0"s, binary_data::elf_program},
      // A signature cut short, or spelled as text, is none.
      {"SQLite signature without its NUL", "SQLite format 3 and more,b\n", binary_data::none},
      {"gzip signature cut short", "\x1F\x8B", binary_data::none},
      {"zip signature cut short", "PK\x03", binary_data::none},
      {"PDF named in a cell", "name,kind\nreport.pdf,%PDF-1.7\n", binary_data::none},
      // Openings a text may have: a header cell that starts like a signature without what
      // follows it in the format.
      {"header cell %PDF-x", "%PDF-x,host\nreport,WS1\n", binary_data::none},
      {"header cell %PDF- with a number", "%PDF-1,host\n", binary_data::none},
      {"header cell %PDF-1. without its minor version", "%PDF-1.,host\n", binary_data::none},
      {"header cell %PDF-1.x", "%PDF-1.x,host\n", binary_data::none},
      {"PDF opening cut short", "%PDF-1.", binary_data::none},
      {"header cell BZh and a letter", "BZhost,user\nWS1,jmarsh\n", binary_data::none},
      {"header cell BZh0", "BZh0,user\n", binary_data::none},
      {"BZh alone", "BZh", binary_data::none},
      {"xz opening without its NUL", "\xFD" "7zXZ,b\n"s, binary_data::none},
      {"zstd opening cut short", "\x28\xB5\x2F", binary_data::none},
      {"7z opening cut short", "7z\xBC\xAF\x27", binary_data::none},
      {"header cell 7z", "7z,name\nWS1,x\n", binary_data::none},
      {"JPEG opening cut short", "\xFF\xD8", binary_data::none},
      {"a text", rows, binary_data::none},
      {"a text with its UTF-8 mark", "\xEF\xBB\xBF" + rows, binary_data::none},
      {"a text with cells of raw high bytes", rows + "\x80\xFF\xFE\x90,\xC3\n", binary_data::none},
      {"a short text of stray NULs", "name,size\nb\0\0\0,\0\0,\0\r\n"s, binary_data::none},
      // The count is of the first binary_sample_bytes, however long the buffer.
      {"256 NULs in the sample", with_nuls(rows, 0, 256, 16), binary_data::none},
      {"257 NULs in the sample", with_nuls(rows, 0, 257, 15), binary_data::nul_dense},
      {"257 NULs ending at the sample's end", with_nuls(rows, binary_sample_bytes - 257, 257, 1), binary_data::nul_dense},
      {"257 NULs, the last past the sample", with_nuls(rows, binary_sample_bytes - 256, 257, 1), binary_data::none},
      {"NULs after the sample", rows + std::string(10000, '\0'), binary_data::none},
      // A buffer shorter than the sample is held to the same count.
      {"short buffer of 257 NULs", "a,b\n" + std::string(257, '\0'), binary_data::nul_dense},
      {"short buffer of 256 NULs", "a,b\n" + std::string(256, '\0'), binary_data::none},
      {"nothing", "", binary_data::none},
  };
  for (const kind_case& c : cases) {
    // Adds the case name to every failure reported in this iteration.
    SCOPED_TRACE(c.name);
    // Compared by name, so that a failure says which kind was found.
    EXPECT_STREQ(binary_data_name(binary_data_kind(c.bytes.data(), c.bytes.size())), binary_data_name(c.expected));
  }
  // A null pointer is reported as none even with a nonzero length.
  EXPECT_EQ(binary_data_kind(nullptr, 16), binary_data::none);
}

TEST(BinaryDataKind, NamesEachKindForAMessage) {
  // The none kind maps to an empty name, and every other name includes its article so it reads in
  // a sentence.
  const std::pair<binary_data, const char*> names[] = {
      {binary_data::none, ""},
      {binary_data::sqlite_database, "an SQLite database"},
      {binary_data::gzip_file, "a gzip file"},
      {binary_data::zip_file, "a zip file"},
      {binary_data::xz_file, "an xz file"},
      {binary_data::bzip2_file, "a bzip2 file"},
      {binary_data::zstd_file, "a zstd file"},
      {binary_data::sevenzip_archive, "a 7z archive"},
      {binary_data::png_image, "a PNG image"},
      {binary_data::jpeg_image, "a JPEG image"},
      {binary_data::pdf_document, "a PDF document"},
      {binary_data::elf_program, "an ELF program"},
      {binary_data::nul_dense, "binary data"},
  };
  // Every pair is checked, so one wrong name does not hide the others.
  for (const auto& [kind, name] : names) EXPECT_STREQ(binary_data_name(kind), name);
}

}  // namespace
