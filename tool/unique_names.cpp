#include "tool/unique_names.h"

std::string unique_names::take(const std::string& stem, const std::string& tail) {
  return take(stem, tail, free_test());
}

std::string unique_names::take(const std::string& stem, const std::string& tail, const free_test& is_free) {
  std::string name = stem + tail;
  if (take_if_free(name, is_free)) return name;
  // The key tells the stem from the tail by the stem's length.
  unsigned long& copy = next_copy_.try_emplace(std::to_string(stem.size()) + ':' + name, 2).first->second;
  do {
    name = stem + "-" + std::to_string(copy++) + tail;
  } while (!take_if_free(name, is_free));
  return name;
}

bool unique_names::take_if_free(const std::string& name, const free_test& is_free) {
  // A refused name is entered all the same: it is another spelling of one taken before.
  return insert(name) && (!is_free || is_free(name));
}
