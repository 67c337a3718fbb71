// A fresh folder under /tmp for one test, removed with everything in it at the end.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The whole content of the file at path, read in blocks (byte by byte, a sanitizer build of
// the tests takes a tenth of a second a megabyte); empty when it cannot be read.
std::string whole_file(const std::string& path);

class temp_folder {
 public:
  explicit temp_folder(const char* prefix);
  ~temp_folder();
  temp_folder(const temp_folder&) = delete;
  temp_folder& operator=(const temp_folder&) = delete;

  // Empty when the folder could not be made.
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // Writes `content` as the whole file `name`.
  void put(const std::string& name, const std::string& content) const;
  // The whole content of the file `name`; empty when it cannot be read.
  std::string get(const std::string& name) const;

 private:
  std::string path_;
};
