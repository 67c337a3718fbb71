/*
 * Lists folders through opendir/readdir and builds everything else on that one listing. list_dir
 * reads a single folder into subdir_node records. expand_wildcard_dirs turns each "*" folder
 * component into the real subfolders by calling list_dir again and again. list_matching combines
 * the two and then filters files by a lower-cased name.extension pattern. The walks, the '?'
 * lookup, the wide-string forms and the free functions at the end all reach the file system only
 * through list_matching, so the separator rules and the treatment of unreadable folders and
 * non-UTF-8 names stay the same across all of them.
 */
#include "framework/io/qz_dir_walk.h"

#include <dirent.h>

#include <cerrno>
#include <cstring>
#include <ios>

#include "framework/io/qz_platform.h"
#include "framework/text/qz_path.h"
#include "framework/text/qz_string.h"
#include "framework/text/uni_unicode.h"

namespace qzportdir {

namespace {

constexpr const char* default_pattern = "*.*";

// A single '/' anywhere makes the whole spec use '/'. For example "a\b/c" gives '/', and only a
// spec with no '/' at all uses '\'.
char separator_of(const std::string& spec) {
  return spec.find('/') != std::string::npos ? '/' : '\\';
}

// Whether the wide path begins with two backslashes and has at least 5 characters.
bool has_device_prefix(const std::wstring& path) {
  return path.size() >= 5 && path[0] == L'\\' && path[1] == L'\\';
}

// Whether the lower-cased path holds word at index 4.
bool holds_at_4(const std::wstring& path, const wchar_t* word) {
  // Callers check has_device_prefix first, so the path holds at least 5 characters and index 4 is
  // inside it. The compare works on a lower-cased copy so that any letter case matches the
  // lower-case word.
  std::wstring lower = path;
  to_lower_wide(lower);
  return lower.compare(4, std::wcslen(word), word) == 0;
}

// A name or extension pattern part against an entry's lower-cased part: "*" or equality.
bool part_matches(const std::string& pattern, const std::string& part) {
  return pattern == "*" || pattern == part;
}

// Tells unreadable (when there is one) that folder could not be read for error; nothing for
// no error, or for a folder that is not there (any longer).
void tell_unreadable(const unreadable_folder_callback* unreadable, const std::string& folder, int error) {
  // ENOENT and ENOTDIR mean the folder is gone or is not a folder, so they are not reported as
  // unreadable. An error of 0 means the listing reached its end normally.
  if (unreadable == nullptr || unreadable->call == nullptr || error == 0 || error == ENOENT || error == ENOTDIR)
    return;
  unreadable->call(folder, error, unreadable->context);
}

}  // namespace

subdir_node::subdir_node(const std::string& path_value, const std::string& name_value, bool dir,
                         int level_value)
    : path(path_value), name(name_value), is_dir(dir ? 1 : 0), level(level_value) {
  // "\\\\?\\" in the source is the four characters \\?\, so this checks the narrow path for that
  // prefix.
  long_path = path.size() >= 5 && path.compare(0, 4, "\\\\?\\") == 0 ? 1 : 0;
}

subdir_node_utf16::subdir_node_utf16(const std::wstring& path_value, const std::wstring& name_value,
                                     bool dir, int level_value)
    : path(path_value), name(name_value), is_dir(dir ? 1 : 0), level(level_value) {
  if (!has_device_prefix(path)) return;
  long_path = 1;
  // global_root is only checked once long_path is known. Its extra length test also keeps the
  // compare at index 4 inside the path.
  if (path.size() > shadow_copy_prefix_length() && holds_at_4(path, L"globalroot")) {
    global_root = 1;
  }
}

// long_path is not assigned here, so a reused target keeps whatever long_path it had before.
subdir_node_utf16& subdir_node_utf16::operator=(const subdir_node& node) {
  path = utf8_to_wstring(node.path);
  name = utf8_to_wstring(node.name);
  is_dir = node.is_dir;
  level = node.level;
  global_root = 0;
  return *this;
}

bool list_dir(const std::string& folder, std::vector<subdir_node>* out, int level, dir_listing listing,
              qz_diag_sink* diags, std::vector<subdir_node>* refused) {
  if (!out) return false;
  // The path is built as folder + name, so folder must already end with its separator. Otherwise
  // "a" and "b" would give "ab" instead of "a/b".
  DIR* entries = opendir(folder.c_str());
  if (!entries) {
    tell_unreadable(listing.unreadable, folder, errno);
    return false;
  }
  const char separator = listing.forward_slash ? '/' : '\\';
  const size_t before = out->size();
  std::string full;
  qz_platform::file_status status;
  int read_error = 0;
  while (true) {
    // A failed read differs from the folder's end only by errno, which the end leaves alone.
    errno = 0;
    const dirent* entry = readdir(entries);
    if (entry == nullptr) {
      read_error = errno;
      break;
    }
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // Every name leaves here as UTF-8; converting a malformed one would cut it short and
    // hand out the path of another file, so it is not listed at all.
    const bool valid_name = is_valid_utf8(name, std::strlen(name));
    if (!valid_name) {
      diag_sink_printf(diags, "skipped an entry whose name is not valid UTF-8 in %s", folder.c_str());
      // Once refused is given, an invalid name goes on to be classified like any other entry. It
      // only ends up in refused instead of out.
      if (refused == nullptr) continue;
    }
    full = folder;
    full += name;
    // link_status does not follow a link, so a link to a folder counts as a file and the walks
    // never recurse through links. A failed status also counts as a file.
    const bool is_dir = qz_platform::link_status(full, status) && status.is_directory();
    if (listing.dirs_only && !is_dir) continue;
    std::vector<subdir_node>* target = valid_name ? out : refused;
    if (is_dir) {
      // A folder's path gets the separator and its level goes up by one. For example folder "a/",
      // entry "b", forward_slash and level 0 give ("a/b/", "", true, 1).
      target->emplace_back(full + separator, std::string(), true, level + 1);
    } else {
      target->emplace_back(full, name, false, level);
    }
  }
  // The error is reported only after every readable entry has been appended, so a read that fails
  // partway still keeps what it already listed.
  tell_unreadable(listing.unreadable, folder, read_error);
  closedir(entries);
  // Entries that went to refused do not count towards the result.
  return out->size() > before;
}

bool expand_wildcard_dirs(std::vector<std::string>* specs, bool forward_slash,
                          const unreadable_folder_callback* unreadable) {
  if (!specs || specs->empty()) return false;
  const std::string component = forward_slash ? "/*/" : "\\*\\";
  // Where the search for each path's next component starts: just after the folder
  // that replaced its last component (at that folder's closing separator).
  std::vector<size_t> resume(specs->size(), 0);
  std::vector<subdir_node> subfolders;
  bool changed = false;
  bool found = true;
  while (found) {
    found = false;
    // count is taken before the pass, so paths appended during this pass are searched in the next
    // one. The loop stops after a pass that finds no component anywhere.
    const size_t count = specs->size();
    for (size_t i = 0; i < count; ++i) {
      std::string& spec = (*specs)[i];
      if (spec.empty()) continue;
      const size_t at = spec.find(component, resume[i]);
      if (at == std::string::npos) continue;
      found = true;
      const std::string base = spec.substr(0, at + 1);
      const std::string rest = spec.substr(at + component.size());
      subfolders.clear();
      list_dir(base, &subfolders, 0, {.dirs_only = true, .forward_slash = forward_slash, .unreadable = unreadable});
      if (subfolders.empty()) {
        // A cleared path is skipped by every later pass. The callers treat an empty path as
        // "nothing to list".
        spec.clear();
        changed = true;
        continue;
      }
      std::string first = subfolders[0].path + rest;
      if (first != spec) changed = true;
      resume[i] = subfolders[0].path.size() - 1;
      // spec is assigned before the push_back calls below, because push_back may reallocate *specs
      // and leave the reference spec dangling.
      spec = std::move(first);
      for (size_t k = 1; k < subfolders.size(); ++k) {
        specs->push_back(subfolders[k].path + rest);
        resume.push_back(subfolders[k].path.size() - 1);
        changed = true;
      }
    }
  }
  return changed;
}

bool list_matching(const std::string& spec, const std::string& pattern,
                   std::vector<subdir_node>* out, bool expand_wildcards, qz_diag_sink* diags,
                   std::vector<subdir_node>* refused, const unreadable_folder_callback* unreadable) {
  if (!out) return false;
  out->clear();
  if (spec.empty()) return false;
  const char separator = separator_of(spec);
  std::vector<std::string> folders(1, spec);
  // The separator is added only when missing, so "dir" and "dir/" list the same folder.
  if (folders[0].back() != separator) folders[0] += separator;
  if (expand_wildcards) expand_wildcard_dirs(&folders, separator == '/', unreadable);

  std::vector<subdir_node> entries;
  for (const std::string& folder : folders) {
    if (!folder.empty())
      list_dir(folder, &entries, 0, {.forward_slash = separator == '/', .unreadable = unreadable}, diags, refused);
  }

  // An empty pattern means the default "*.*". The pattern is lower-cased once here, and each file
  // name is lower-cased below, so comparisons ignore case. pattern_dir is split off but never
  // used.
  std::string lower_pattern = pattern.empty() ? default_pattern : pattern;
  to_lower(lower_pattern);
  std::string pattern_dir;
  std::string name_pattern;
  std::string ext_pattern;
  split_path(lower_pattern.c_str(), pattern_dir, name_pattern, ext_pattern);
  if (name_pattern.empty()) name_pattern = '*';
  if (ext_pattern.empty()) ext_pattern = '*';

  for (subdir_node& entry : entries) {
    // Folders skip the pattern test, so a walk still descends into every subfolder whatever the
    // file pattern is.
    if (!entry.is_dir) {
      std::string name = entry.name;
      to_lower(name);
      // The extension is what follows the last dot. "Archive.Tar.GZ" becomes name "archive.tar"
      // and extension "gz", and it matches "*.gz" but not "*.tar". A name with no dot has
      // extension "", so only the extension pattern "*" accepts it.
      const size_t dot = name.rfind('.');
      const std::string ext = dot == std::string::npos ? std::string() : name.substr(dot + 1);
      if (dot != std::string::npos) name.resize(dot);
      if (!part_matches(name_pattern, name) || !part_matches(ext_pattern, ext)) continue;
    }
    out->push_back(std::move(entry));
  }
  return !out->empty();
}

bool list_matching_utf16(const std::wstring& spec, const std::wstring& pattern,
                         std::vector<subdir_node_utf16>* out, bool expand_wildcards,
                         qz_diag_sink* diags, std::vector<subdir_node>* refused,
                         const unreadable_folder_callback* unreadable) {
  if (!out) return false;
  std::vector<subdir_node> entries;
  // An empty wide pattern stays empty, so list_matching still applies its default.
  const std::string narrow_pattern = pattern.empty() ? std::string() : wstring_to_utf8(pattern);
  list_matching(wstring_to_utf8(spec), narrow_pattern, &entries, expand_wildcards, diags, refused, unreadable);
  const size_t before = out->size();
  subdir_node_utf16 converted;
  for (const subdir_node& entry : entries) {
    converted = entry;
    // A path that is empty after conversion from UTF-8 is dropped rather than passed on.
    if (!converted.path.empty()) out->push_back(converted);
  }
  return out->size() > before;
}

bool walk_levels(std::vector<std::string>* out, const std::string& root, const std::string& pattern,
                 int levels) {
  if (!out) return false;
  const size_t before = out->size();
  std::vector<std::string> current(1, root);
  std::vector<std::string> next;
  std::vector<subdir_node> entries;
  for (int level = 0; level < levels; ++level) {
    while (!current.empty()) {
      // Wildcard components are expanded only at level 0, for the root. Deeper folder paths come
      // from real names and are listed exactly as they are.
      list_matching(current.back(), pattern, &entries, level == 0);
      current.pop_back();
      for (subdir_node& entry : entries) {
        if (entry.is_dir) {
          next.push_back(std::move(entry.path));
        } else if (entry.long_path && entry.path.size() > 4) {
          out->push_back(entry.path.substr(4));
        } else {
          out->push_back(std::move(entry.path));
        }
      }
    }
    // With levels 2 and root "r/", level 0 lists r/ and collects its subfolders, and level 1 lists
    // those. Subfolders found at level 1 are collected but never listed. levels of 0 or less skips
    // the loop entirely.
    if (next.empty()) break;
    current.swap(next);
    next.clear();
  }
  return out->size() > before;
}

bool walk_levels(std::vector<std::wstring>* out, const std::wstring& root,
                 const std::wstring& pattern, unsigned levels) {
  if (!out) return false;
  std::vector<std::string> paths;
  const std::string narrow_pattern = pattern.empty() ? std::string() : wstring_to_utf8(pattern);
  // unsigned values above INT_MAX are clamped to INT_MAX so the narrow walk never receives a
  // negative count.
  const int level_count = levels > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int>(levels);
  walk_levels(&paths, wstring_to_utf8(root), narrow_pattern, level_count);
  for (const std::string& path : paths) out->push_back(utf8_to_wstring(path));
  // paths started empty, so a non-empty paths means something was appended to out.
  return !paths.empty();
}

void strip_device_prefix(std::wstring& path) {
  if (!has_device_prefix(path)) return;
  // "global" also matches the start of "globalroot", so long paths into the global root keep their
  // prefix.
  if (path.size() <= shadow_copy_prefix_length() || !holds_at_4(path, L"global")) path.erase(0, 4);
}

bool match_question_wildcard(const std::string& spec, std::map<std::string, std::string>* out) {
  if (!out) return false;
  out->clear();
  if (spec.empty()) return false;
  const char separator = separator_of(spec);
  const size_t last_separator = spec.rfind(separator);
  std::string folder;
  std::string name;
  if (last_separator == std::string::npos) {
    // A bare name is looked up in the current folder.
    folder = ".\\";
    name = spec;
  } else {
    folder = spec.substr(0, last_separator + 1);
    name = spec.substr(last_separator + 1);
  }
  to_lower(name);
  const size_t last_dot = name.rfind('.');
  std::string ext = last_dot == std::string::npos ? std::string() : name.substr(last_dot + 1);

  const size_t first_mark = name.find('?');
  const bool marked = first_mark != std::string::npos;
  std::string prefix;
  std::string suffix;
  if (marked) {
    const size_t last_mark = name.rfind('?');
    // The extension narrows the listing only when it lies wholly after the last '?'. "fi?e.txt"
    // lists "*.txt", while "file.t?t" and "fi?e" list "*.*".
    if (last_dot == std::string::npos || last_mark > last_dot) ext.clear();
    // For "dir/fi?e.txt" the prefix is "fi" and the suffix is "e.txt", so "file.txt" and
    // "fine.txt" both match.
    prefix = name.substr(0, first_mark);
    suffix = name.substr(last_mark + 1);
  }

  std::vector<std::string> paths;
  if (!list_matching_paths(folder, ext.empty() ? default_pattern : "*." + ext, &paths, {.include_dirs = true})) {
    return false;
  }
  for (const std::string& path : paths) {
    const size_t cut = path.rfind(separator);
    std::string file = cut == std::string::npos ? path : path.substr(cut + 1);
    to_lower(file);
    // A listed folder's path ends with its separator, so its file part is empty and it is never
    // matched.
    if (file.empty()) continue;
    bool matched;
    if (marked) {
      // A '?' at the very end leaves no suffix: the prefix alone decides.
      matched = file.starts_with(prefix) && file.ends_with(suffix);
    } else {
      matched = file == name;
    }
    // emplace does not replace an existing key, so the first path listed for a lower-cased name
    // stays.
    if (matched) out->emplace(file, path);
  }
  return !out->empty();
}

}  // namespace qzportdir

bool expand_wildcard_spec(const char* spec, std::vector<std::string>* out) {
  // A null spec or null out returns true without adding anything, matching the documented "always
  // true".
  if (!spec || !out) return true;
  std::vector<std::string> specs(1, spec);
  // No unreadable callback is passed, so folders that cannot be read disappear without any report.
  qzportdir::expand_wildcard_dirs(&specs, std::strchr(spec, '/') != nullptr);
  out->insert(out->end(), specs.begin(), specs.end());
  return true;
}

bool expand_wildcard_spec(const wchar_t* spec, std::vector<std::wstring>* out) {
  if (!spec || !out) return true;
  std::vector<std::string> specs;
  expand_wildcard_spec(wstring_to_utf8(spec).c_str(), &specs);
  for (const std::string& expanded : specs) out->push_back(utf8_to_wstring(expanded));
  return true;
}

bool print_wildcard_expansion(const char* spec, std::ostream& os) {
  std::vector<std::string> specs;
  expand_wildcard_spec(spec, &specs);
  for (const std::string& expanded : specs) {
    // Expansions that found no subfolders are "" and produce no line.
    if (!expanded.empty()) os << expanded << '\n';
  }
  return true;
}

bool list_matching_paths(const std::string& spec, const std::string& pattern, std::vector<std::string>* out,
                         path_listing listing) {
  if (!out) return false;
  std::vector<qzportdir::subdir_node> entries;
  qzportdir::list_matching(spec, pattern, &entries, listing.expand_wildcards);
  const size_t before = out->size();
  for (qzportdir::subdir_node& entry : entries) {
    // Folders are listed alongside files by list_matching, and only this flag decides whether
    // their paths are kept.
    if (listing.include_dirs || !entry.is_dir) out->push_back(std::move(entry.path));
  }
  return out->size() > before;
}

bool list_matching_paths(const char* spec, const char* pattern, std::vector<std::string>* out) {
  // A null spec or pattern becomes "", which is an empty listing or the default pattern
  // respectively.
  return list_matching_paths(std::string(spec ? spec : ""), std::string(pattern ? pattern : ""), out,
                             {.include_dirs = true});
}

bool list_matching_paths(const char* spec, std::vector<std::string>* out) {
  return list_matching_paths(spec, "", out);
}

bool list_matching_paths(const std::wstring& spec, const std::wstring& pattern,
                         std::vector<std::wstring>* out) {
  if (!out) return false;
  std::vector<qzportdir::subdir_node_utf16> entries;
  qzportdir::list_matching_utf16(spec, pattern, &entries);
  for (qzportdir::subdir_node_utf16& entry : entries) out->push_back(std::move(entry.path));
  // Conversion happens before this check, so entries dropped during conversion still count here.
  return !entries.empty();
}

bool list_files(const std::string& spec, std::vector<qzportdir::subdir_node>* out) {
  if (!out) return false;
  // list_matching clears out first, so list_files replaces the contents of out, unlike
  // list_subdirs, which appends.
  qzportdir::list_matching(spec, "", out);
  std::erase_if(*out, [](const qzportdir::subdir_node& entry) { return entry.is_dir != 0; });
  return !out->empty();
}

bool list_subdirs(const std::string& spec, std::vector<qzportdir::subdir_node>* out) {
  if (!out) return false;
  std::vector<qzportdir::subdir_node> entries;
  qzportdir::list_matching(spec, "", &entries);
  const size_t before = out->size();
  for (qzportdir::subdir_node& entry : entries) {
    if (entry.is_dir) out->push_back(std::move(entry));
  }
  return out->size() > before;
}

void print_listing(const char* spec, std::ostream& os) {
  std::vector<qzportdir::subdir_node> entries;
  qzportdir::list_matching(spec ? spec : "", "", &entries);
  const std::ios_base::fmtflags flags = os.flags();
  const char fill = os.fill();
  for (const qzportdir::subdir_node& entry : entries) {
    // width resets after each formatted output, so it is set again for every entry. Level 10
    // prints as "00a: path".
    os << std::hex << std::right;
    os.fill('0');
    os.width(3);
    os << entry.level << ": " << entry.path << '\n';
  }
  // The caller's flags and fill character are restored, so the hex mode does not leak into later
  // output on the stream.
  os.flags(flags);
  os.fill(fill);
}
