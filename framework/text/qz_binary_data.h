// Bytes that are no text: a file format told by the signature it opens with, or a start that
// holds far more NULs than text does. Both tests read only the bytes they are handed; the NUL
// count looks at no more than the first binary_sample_bytes of them. Wide text must be
// converted first: half the bytes of UTF-16 are NUL.
#pragma once

#include <cstddef>

enum class binary_data {
  none,
  sqlite_database,
  gzip_file,
  zip_file,
  xz_file,
  bzip2_file,
  zstd_file,
  sevenzip_archive,
  png_image,
  jpeg_image,
  pdf_document,
  elf_program,
  nul_dense
};

// How many bytes from the start the NUL count looks at.
constexpr std::size_t binary_sample_bytes = 4096;

// What the first length bytes of data are: the format whose signature they open with (a bzip2
// file's "BZh" only with its block size, a digit 1-9, after it; a PDF's "%PDF-" only with its
// version, digit '.' digit, after it, so that a header cell such as "%PDF-name" stays text), else
// nul_dense when more than binary_sample_bytes / 16 (256) of the first binary_sample_bytes are
// NUL, a shorter buffer held to the same count; else none. Stray NULs in a text, and bytes
// above 0x7F, leave it none.
binary_data binary_data_kind(const void* data, std::size_t length);

// The kind as a message names it: "an SQLite database", "a gzip file", "a zip file", "an xz
// file", "a bzip2 file", "a zstd file", "a 7z archive", "a PNG image", "a JPEG image", "a PDF
// document", "an ELF program", "binary data"; empty for none.
const char* binary_data_name(binary_data kind);
