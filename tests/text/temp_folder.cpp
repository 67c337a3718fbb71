// The test folders of temp_folder.h, compiled once into the test support library.
#include "tests/text/temp_folder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

temp_folder::temp_folder(const char* prefix) {
  // mkdtemp replaces the XXXXXX in the buffer in place; if it fails, path_ stays empty, which
  // path() reports and the destructor checks before removing anything.
  std::string pattern = std::string("/tmp/") + prefix + "_XXXXXX";
  if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
}

temp_folder::~temp_folder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
}

void temp_folder::put(const std::string& name, const std::string& content) const {
  std::ofstream(file(name), std::ios::binary) << content;
}

std::string whole_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::string content;
  char block[1 << 16];
  while (in.read(block, sizeof block) || in.gcount() > 0) content.append(block, static_cast<size_t>(in.gcount()));
  return content;
}

std::string temp_folder::get(const std::string& name) const { return whole_file(file(name)); }
