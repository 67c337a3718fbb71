/*
 * Implements the path texts declared alongside, each narrow and wide variant sharing one template
 * over the string type. lit builds either kind of literal from ASCII. Splitting searches for the
 * last backslash and falls back to the last slash only when there is none; split_path_t then cuts
 * the name at its last dot. The other functions rewrite service image paths, long-path prefixes
 * and device paths through the replace, erase and truncate helpers and to_lower.
 */
#include "framework/text/qz_path.h"

#include <cstring>

#include "framework/text/qz_replace.h"
#include "framework/text/qz_string.h"

namespace {

// An ASCII literal as a narrow or wide string.
template <class Str>
Str lit(const char* ascii) {
  // Each char is widened one by one, so only ASCII gives the same text in both forms.
  return Str(ascii, ascii + std::strlen(ascii));
}

std::string& fold(std::string& s) { return to_lower(s); }
std::wstring& fold(std::wstring& s) { return to_lower_wide(s); }

// The last position of c in text, or npos. Narrow texts are searched by the C library, many
// bytes at a step: every file of a listing is split.
size_t last_of(const std::string& text, char c) {
  // memrchr searches backward from the end, so its first hit is the last position.
  const void* found = memrchr(text.data(), c, text.size());
  return found != nullptr ? size_t(static_cast<const char*>(found) - text.data()) : std::string::npos;
}
size_t last_of(const std::wstring& text, wchar_t c) { return text.rfind(c); }

// Writes into dir and name without emptying them first; the callers decide that.
template <class Str, class C = typename Str::value_type>
void split_dir_file_t(const Str& path, Str& dir, Str& name) {
  C separator = C('\\');
  // Backslash first: a path holding any backslash splits there even when a later slash follows,
  // e.g. "a\b/c" gives dir "a" and name "b/c".
  size_t at = last_of(path, separator);
  if (at == Str::npos) {
    separator = C('/');
    at = last_of(path, separator);
  }
  // A separator in front of the only name (or none at all) leaves no folder to report.
  if (at == Str::npos || at == 0) {
    // E.g. "/x" gives dir "." and name "/x", the separator kept in the name.
    dir = lit<Str>(".");
    name = path;
    return;
  }
  // E.g. "a\b\c.txt" splits at 3 into dir "a\b" and name "c.txt"; a trailing separator leaves name
  // empty.
  dir.assign(path, 0, at);
  name.assign(path, at + 1, Str::npos);
  if (name == lit<Str>("..")) {
    name = lit<Str>(".");
    dir += lit<Str>(separator == C('\\') ? "\\.." : "//..");
  }
}

template <class Str, class C = typename Str::value_type>
void split_path_t(const Str& path, Str& dir, Str& base, Str& ext) {
  Str name;
  split_dir_file_t(path, dir, name);
  // Last dot only: "a.tar.gz" gives base "a.tar" and ext "gz", and ".rc" gives an empty base. ext
  // is untouched when there is no dot, so the callers clear it first.
  const size_t dot = name.rfind(C('.'));
  if (dot == Str::npos) {
    base = std::move(name);
    return;
  }
  base.assign(name, 0, dot);
  ext.assign(name, dot + 1, Str::npos);
}

template <class Str>
bool strip_trailing_slashes_t(Str& path) {
  // E.g. "C:\x\//" keeps "C:\x"; a path of separators only becomes empty and returns false.
  const size_t last = path.find_last_not_of(lit<Str>("/\\"));
  path.resize(last == Str::npos ? 0 : last + 1);
  return !path.empty();
}

template <class Str, class C = typename Str::value_type>
void strip_long_path_prefix_t(Str& path, bool keep_drive_paths, bool shadow_copies_only) {
  // The prefix's drive-letter slot is p + 4 and its ":" p + 5, which may lie past the end.
  auto drive_follows = [&path](size_t p) { return p + 5 < path.size() && path[p + 5] == C(':'); };
  size_t at = path.find(lit<Str>("\\\\?\\"));
  if (at != Str::npos) {
    // When keep_drive_paths holds and the path is longer than 5, shadow_copies_only is not looked
    // at.
    if (keep_drive_paths && path.size() > 5) {
      if (drive_follows(at)) return;
    } else if (shadow_copies_only && path.size() >= 47) {
      // A folded copy, so the path keeps its case. "global" must start at index 4, right after a
      // prefix found at the start.
      Str lowered(path);
      if (fold(lowered).find(lit<Str>("global")) != 4) return;
    }
  } else {
    // Reached only when no "\\?\" is present; this prefix gets the same drive test but no
    // shadow-copy test.
    at = path.find(lit<Str>("\\\\.\\"));
    if (at == Str::npos) return;
    if (keep_drive_paths && path.size() >= 6 && drive_follows(at)) return;
  }
  // Two backslashes and the "?" or "." go; the prefix's last backslash stays.
  path.erase(at, 3);
}

}  // namespace

bool split_dir_file(const std::string& path, std::string& dir, std::string& name) {
  dir.clear();
  name.clear();
  if (path.empty()) return false;
  split_dir_file_t(path, dir, name);
  return true;
}

bool split_dir_file_wide(const std::wstring& path, std::wstring& dir, std::wstring& name) {
  if (path.empty()) return false;
  dir.clear();
  name.clear();
  split_dir_file_t(path, dir, name);
  return true;
}

bool split_dir_file_cstr(const char* path, std::string& dir, std::string& name) {
  if (path == nullptr) {
    dir.clear();
    name.clear();
    return false;
  }
  // Copied into a std::string, so path must end in a NUL.
  return split_dir_file(std::string(path), dir, name);
}

bool split_path(const char* path, std::string& dir, std::string& base, std::string& ext) {
  dir.clear();
  base.clear();
  ext.clear();
  if (path == nullptr || *path == '\0') return false;
  split_path_t(std::string(path), dir, base, ext);
  return true;
}

bool split_path_wide(const std::wstring& path, std::wstring& dir, std::wstring& base,
                     std::wstring& ext) {
  if (path.empty()) return false;
  dir.clear();
  base.clear();
  ext.clear();
  split_path_t(path, dir, base, ext);
  return true;
}

bool strip_trailing_slashes(std::string& path) { return strip_trailing_slashes_t(path); }

bool strip_trailing_slashes_wide(std::wstring& path) { return strip_trailing_slashes_t(path); }

// 14 characters for "\\?\GLOBALROOT" plus 32 for "\Device\HarddiskVolumeShadowCopy".
size_t shadow_copy_prefix_length() { return 46; }

std::string& shadow_copy_device_prefix(std::string& out, device_prefix_form form) {
  out = form.with_globalroot ? "\\\\?\\GLOBALROOT" : "";
  out += "\\Device\\HarddiskVolumeShadowCopy";
  if (form.lower) to_lower(out);
  return out;
}

bool normalize_service_image_path(const char* image_path, std::string& out,
                                  const char* system_root) {
  out.clear();
  if (image_path == nullptr || system_root == nullptr) return false;
  out = image_path;
  const std::string root(system_root);

  // Switches of the service's command line.
  truncate_at(out, " /", true);
  truncate_at(out, " -k", true);

  // The form with "%" goes first, so the bare "SystemRoot" pass does not match inside it and leave
  // the "%" signs behind.
  for (const char* root_name : {"%SystemRoot%", "\\SystemRoot", "SystemRoot"}) {
    std::string from(root_name);
    replace_first(out, from, root, true);
  }
  std::string vss_name("%vss%"), vss_device;
  // Expanded in mixed case; to_lower below lowers it with the rest.
  replace_first(out, vss_name, shadow_copy_device_prefix(vss_device, {.with_globalroot = true}), true);

  for (const char* nt_prefix : {"\\??\\", "\\?\\"}) {
    std::string what(nt_prefix);
    erase_first(out, what, false);
  }
  to_lower(out);
  // E.g. "system32\drivers\x.sys" with root "C:\Windows" becomes
  // "C:\Windows\system32\drivers\x.sys"; the root keeps its case, as it is added after to_lower.
  if (out.starts_with("system32")) out = root + "\\" + out;
  return true;
}

void strip_long_path_prefix(std::string& path, bool keep_drive_paths, bool shadow_copies_only) {
  strip_long_path_prefix_t(path, keep_drive_paths, shadow_copies_only);
}

void strip_long_path_prefix_wide(std::wstring& path, bool keep_drive_paths,
                                 bool shadow_copies_only) {
  strip_long_path_prefix_t(path, keep_drive_paths, shadow_copies_only);
}

namespace {

// The part of a device identifier before an instance suffix "&N" or "&NN" at its end.
std::string device_serial(const std::string& id) {
  // E.g. "ABCD&12" (size 7, "&" at 4, which is at least 7 - 3) gives "ABCD"; "AB&C" is shorter
  // than 5 and is kept whole.
  constexpr size_t shortest_with_suffix = 5;
  constexpr size_t suffix_reach = 3;
  const size_t amp = id.rfind('&');
  if (id.size() >= shortest_with_suffix && id[1] != '&' && amp != std::string::npos &&
      amp >= id.size() - suffix_reach)
    return id.substr(0, amp);
  return id;
}

}  // namespace

bool parse_device_id(std::string& id, std::string& serial, std::string& separator,
                     const std::string& path) {
  id.clear();
  serial.clear();
  if (path.empty()) return false;
  // A "#" anywhere overrides the caller's separator, and the one chosen is written back to the
  // caller.
  const bool instance_path = path.find('#') != std::string::npos;
  if (instance_path) {
    separator = '#';
  } else if (separator.empty()) {
    if (path.find('/') != std::string::npos)
      separator = '/';
    else if (path.find('\\') != std::string::npos)
      separator = '\\';
    else
      return false;
  }
  // A separator the caller gave must appear in the path.
  if (path.find(separator) == std::string::npos) return false;
  if (instance_path) {
    std::string lowered = path;
    to_lower(lowered);
    size_t marker = std::string::npos;
    // Markers are tried in this order, the first one present winning even when another stands
    // earlier in the path.
    for (const char* name : {"pid_", "rev_", "prod_"}) {
      marker = lowered.find(name);
      if (marker != std::string::npos) break;
    }
    if (marker == std::string::npos) return false;
    // E.g. "usb#vid_1&pid_2#SER123#{x}": "pid_" is found, the next "#" follows it, and id is
    // "SER123".
    const size_t start = path.find(separator, marker);
    if (start == std::string::npos || start + separator.size() >= path.size()) return false;
    const size_t id_start = start + separator.size();
    const size_t end = path.find(separator, id_start);
    id = path.substr(id_start, end == std::string::npos ? std::string::npos : end - id_start);
  } else {
    size_t last = path.rfind(separator);
    size_t end = path.size();
    // A trailing separator is skipped: "a/b/c/" gives "c", while "/" or "c/" with no earlier
    // separator gives false.
    if (last + separator.size() == path.size()) {
      end = last;
      if (last == 0) return false;
      last = path.rfind(separator, last - 1);
      if (last == std::string::npos) return false;
    }
    id = path.substr(last + separator.size(), end - last - separator.size());
  }
  if (id.empty()) return false;
  serial = device_serial(id);
  return true;
}

std::string mac_library_subpath(unsigned flags) {
  // Appended in table order, not bit order, so 32 comes before 8: flags 41 give
  // "Library/Calendars/Safari/".
  static const struct {
    unsigned bit;
    const char* folder;
  } folders[] = {{1, "Library"}, {2, "Preferences"}, {4, "SyncedPreferences"},
                 {32, "Calendars"}, {8, "Safari"},    {16, "SystemConfiguration"}};
  std::string path;
  for (const auto& entry : folders) {
    if (flags & entry.bit) path.append(entry.folder).push_back('/');
  }
  return path;
}
