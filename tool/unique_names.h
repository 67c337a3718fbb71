// Names made unique within a set of names already taken: output files of a run, members of a
// JSON object. A name is taken as it stands when it is free, otherwise with "-2", "-3", ...
// between its stem and its tail; each stem remembers the copy number it reached, so a run of
// many equal names costs one look-up per name, not one per earlier copy. A set may stand on
// another whose names count as taken in it too, without a copy of them.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

class unique_names {
 public:
  // Whether a name not taken here is free elsewhere too (an output file: whether what the file
  // system shows at that name is none of the run's outputs under another spelling).
  using free_test = std::function<bool(const std::string& name)>;

  unique_names() = default;
  // A set in which every name beneath holds counts as taken; beneath must outlive it and take
  // no more names while it is used.
  explicit unique_names(const unique_names* beneath) : beneath_(beneath) {}

  // stem + tail when that is not taken yet, otherwise stem + "-2" + tail, "-3", ... the first
  // one not taken; the name returned is taken.
  std::string take(const std::string& stem, const std::string& tail = "");
  // take, passing over names that is_free refuses as well; a name it refused counts as taken
  // from then on.
  std::string take(const std::string& stem, const std::string& tail, const free_test& is_free);
  // Takes name as it stands; false when it was taken already.
  bool insert(const std::string& name) {
    return (beneath_ == nullptr || !beneath_->contains(name)) && taken_.insert(name).second;
  }
  // True when name is taken here or beneath.
  bool contains(const std::string& name) const {
    return taken_.count(name) != 0 || (beneath_ != nullptr && beneath_->contains(name));
  }
  // True when no name was taken here (beneath aside).
  bool empty() const { return taken_.empty(); }
  // Nothing taken here; the set beneath stays.
  void clear() {
    taken_.clear();
    next_copy_.clear();
  }

 private:
  // Takes name; true when it was not taken before and is_free (when given) accepts it.
  bool take_if_free(const std::string& name, const free_test& is_free);

  const unique_names* beneath_ = nullptr;
  std::unordered_set<std::string> taken_;
  // For each stem and tail seen taken: the copy number below which every copy is taken. Names
  // are only ever added, so the copies below it stay taken.
  std::unordered_map<std::string, unsigned long> next_copy_;
};
