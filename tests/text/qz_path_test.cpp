/*
 * Checks the path helpers against tables of inputs and expected outputs, each row run under
 * SCOPED_TRACE so a failure names its case. Most helpers come in narrow, C-string and wide forms,
 * and one table drives all of them, with W widening the ASCII rows. Outputs start as "stale" or
 * "kept" before each call, so the expectations also show which failing calls clear their outputs
 * and which leave them alone. The helpers split paths into folder, file, base and extension, strip
 * trailing separators and long-path markers, build shadow-copy prefixes, normalize service image
 * paths, parse device ids and build a Mac library subpath.
 */
#include "framework/text/qz_path.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The wide twin of an ASCII test text.
std::wstring W(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// One row for split_dir_file: the input path and the folder and file expected from it.
struct SplitCase {
  const char* name;
  std::string path, dir, file;
};

// The same folder and file must come out of the string, C-string and wide forms for each row.
TEST(SplitDirFile, NarrowWideAndCString) {
  // The rows fix the splitting rules: a backslash is chosen over any slash, so a\b/c gives "a" and
  // "b/c"; with no separator, or with one only at the start, the folder is "." and the file is the
  // whole path; a trailing separator leaves an empty file name.
  const SplitCase cases[] = {
      {"windows path", "C:\\dir\\file.txt", "C:\\dir", "file.txt"},
      {"slashes", "a/b/c", "a/b", "c"},
      {"backslash wins over a later slash", "a\\b/c", "a", "b/c"},
      {"dot-dot after backslash", "dir\\..", "dir\\..", "."},
      {"dot-dot after slash", "a/..", "a//..", "."},
      {"no separator", "file.txt", ".", "file.txt"},
      {"dot-dot alone", "..", ".", ".."},
      {"only separator first, slash", "/name", ".", "/name"},
      {"only separator first, backslash", "\\name", ".", "\\name"},
      {"trailing separator", "dir/", "dir", ""},
      {"absolute unix path", "/usr/lib/x.so", "/usr/lib", "x.so"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both outputs start non-empty, so an expected "" proves the call wrote them.
    std::string dir = "stale", file = "stale";
    EXPECT_TRUE(split_dir_file(c.path, dir, file));
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(file, c.file);

    dir = file = "stale";
    EXPECT_TRUE(split_dir_file_cstr(c.path.c_str(), dir, file));
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(file, c.file);

    std::wstring wdir = L"stale", wfile = L"stale";
    EXPECT_TRUE(split_dir_file_wide(W(c.path), wdir, wfile));
    EXPECT_EQ(wdir, W(c.dir));
    EXPECT_EQ(wfile, W(c.file));
  }
}

// On an empty or null path the string and C-string forms return false and clear both outputs,
// while the wide form returns false and leaves its outputs as they were.
TEST(SplitDirFile, EmptyAndNullPaths) {
  std::string dir = "stale", file = "stale";
  EXPECT_FALSE(split_dir_file("", dir, file));
  EXPECT_EQ(dir, "");
  EXPECT_EQ(file, "");

  dir = file = "stale";
  EXPECT_FALSE(split_dir_file_cstr(nullptr, dir, file));
  EXPECT_EQ(dir, "");
  EXPECT_EQ(file, "");

  std::wstring wdir = L"kept", wfile = L"kept";
  EXPECT_FALSE(split_dir_file_wide(L"", wdir, wfile));
  EXPECT_EQ(wdir, L"kept");
  EXPECT_EQ(wfile, L"kept");
}

struct SplitPathCase {
  const char* name;
  std::string path, dir, base, ext;
};

// The extension is what follows the last dot of the file name only: archive.tar.gz keeps
// "archive.tar" as base, a dot in the folder is ignored, a leading dot leaves the base empty, and
// a path with no folder gets ".".
TEST(SplitPath, NarrowAndWide) {
  const SplitPathCase cases[] = {
      {"last dot splits", "/x/archive.tar.gz", "/x", "archive.tar", "gz"},
      {"trailing dot", "/x/name.", "/x", "name", ""},
      {"leading dot", "/x/.profile", "/x", "", "profile"},
      {"no dot", "C:\\a\\README", "C:\\a", "README", ""},
      {"dot in the folder only", "a.b/c", "a.b", "c", ""},
      {"no folder", "file.txt", ".", "file", "txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = "stale", base = "stale", ext = "stale";
    EXPECT_TRUE(split_path(c.path.c_str(), dir, base, ext));
    EXPECT_EQ(dir, c.dir);
    EXPECT_EQ(base, c.base);
    EXPECT_EQ(ext, c.ext);

    std::wstring wdir = L"stale", wbase = L"stale", wext = L"stale";
    EXPECT_TRUE(split_path_wide(W(c.path), wdir, wbase, wext));
    EXPECT_EQ(wdir, W(c.dir));
    EXPECT_EQ(wbase, W(c.base));
    EXPECT_EQ(wext, W(c.ext));
  }

  // A null or empty path returns false; comparing the three outputs joined checks in one step that
  // every one was cleared, while the wide form leaves its folder untouched.
  std::string dir = "stale", base = "stale", ext = "stale";
  EXPECT_FALSE(split_path(nullptr, dir, base, ext));
  EXPECT_EQ(dir + base + ext, "");
  dir = base = ext = "stale";
  EXPECT_FALSE(split_path("", dir, base, ext));
  EXPECT_EQ(dir + base + ext, "");
  std::wstring wdir = L"kept", wbase, wext;
  EXPECT_FALSE(split_path_wide(L"", wdir, wbase, wext));
  EXPECT_EQ(wdir, L"kept");
}

// The return value says whether any text is left: "//" strips to nothing and returns false, and a
// mixed backslash-and-slash ending is removed in full.
TEST(StripTrailingSlashes, NarrowAndWide) {
  struct {
    const char* name;
    std::string path, expected;
    bool left;
  } cases[] = {
      {"mixed separators", "C:\\dir\\/", "C:\\dir", true},
      {"only separators", "//", "", false},
      {"none to strip", "a/b", "a/b", true},
      {"empty", "", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string narrow = c.path;
    EXPECT_EQ(strip_trailing_slashes(narrow), c.left);
    EXPECT_EQ(narrow, c.expected);
    std::wstring wide = W(c.path);
    EXPECT_EQ(strip_trailing_slashes_wide(wide), c.left);
    EXPECT_EQ(wide, W(c.expected));
  }
}

// The two options give four prefixes: with_globalroot adds the leading long-path marker and
// GLOBALROOT part, and lower turns the whole prefix into lower case.
TEST(ShadowCopyPrefix, FourForms) {
  struct {
    bool lower, with_globalroot;
    std::string expected;
  } cases[] = {
      {false, true, "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy"},
      {true, true, "\\\\?\\globalroot\\device\\harddiskvolumeshadowcopy"},
      {false, false, "\\Device\\HarddiskVolumeShadowCopy"},
      {true, false, "\\device\\harddiskvolumeshadowcopy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    std::string out = "stale";
    // Designated initializers name the two options; a field left out keeps its default, which the
    // call below relies on for lower.
    EXPECT_EQ(shadow_copy_device_prefix(out, {.lower = c.lower, .with_globalroot = c.with_globalroot}), c.expected);
  }
  std::string full;
  // The full upper-case prefix is 4 + 10 + 1 + 6 + 1 + 24 = 46 characters: the four-character
  // long-path marker, GLOBALROOT, a backslash, Device, a backslash and HarddiskVolumeShadowCopy,
  // and shadow_copy_prefix_length must report that length.
  EXPECT_EQ(shadow_copy_device_prefix(full, {.with_globalroot = true}).size(), shadow_copy_prefix_length());
  EXPECT_EQ(shadow_copy_prefix_length(), 46u);
}

// The expected outputs are lower-cased except for a relative System32 path, which gets the root in
// the case given; arguments after " -k" or "/service" are cut off, a quoted path keeps its quotes,
// and %VSS% becomes the lower-case shadow-copy device path.
TEST(NormalizeServiceImagePath, Cases) {
  struct {
    const char* name;
    const char* image;
    std::string expected;
  } cases[] = {
      {"\\SystemRoot", "\\SystemRoot\\System32\\drivers\\x.sys",
       "c:\\windows\\system32\\drivers\\x.sys"},
      {"relative system32 gets the root in its own case", "System32\\svchost.exe -k netsvcs",
       "C:\\Windows\\system32\\svchost.exe"},
      {"NT object prefix", "\\??\\C:\\dir\\x.sys", "c:\\dir\\x.sys"},
      {"%SystemRoot%", "%systemroot%\\system32\\lsass.exe", "c:\\windows\\system32\\lsass.exe"},
      {"bare SystemRoot", "SystemRoot\\x.exe", "c:\\windows\\x.exe"},
      {"switches cut", "\"C:\\Program Files\\x.exe\" /service", "\"c:\\program files\\x.exe\""},
      {"-k in any case", "C:\\x.exe -K LocalService", "c:\\x.exe"},
      {"long path prefix", "\\\\?\\C:\\x.exe", "\\c:\\x.exe"},
      {"shadow copy", "%VSS%1\\x.sys", "\\globalroot\\device\\harddiskvolumeshadowcopy1\\x.sys"},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = "stale";
    // Every row uses C:\Windows as the system root, and even an empty image path counts as success
    // with an empty result.
    EXPECT_TRUE(normalize_service_image_path(c.image, out, "C:\\Windows"));
    EXPECT_EQ(out, c.expected);
  }
  std::string out = "stale";
  // A null image path or a null root returns false and clears the output.
  EXPECT_FALSE(normalize_service_image_path(nullptr, out, "C:\\Windows"));
  EXPECT_EQ(out, "");
  out = "stale";
  EXPECT_FALSE(normalize_service_image_path("x.sys", out, nullptr));
  EXPECT_EQ(out, "");
}

// One row for strip_long_path_prefix: the input, its two flags and the path expected after the
// call.
struct LongPrefixCase {
  const char* name;
  std::string path;
  bool keep_drive_paths, shadow_copies_only;
  std::string expected;
};

// Both the long-path and the device marker lose their first three characters wherever they stand,
// so \\?\C:\x becomes \C:\x; keep_drive_paths spares a marker followed by a drive letter, and with
// shadow_copies_only the shadow-copy path is shortened, the long UNC path kept, and the short
// drive path shortened anyway.
TEST(StripLongPathPrefix, NarrowAndWide) {
  // substr(3) drops the leading three characters, the part the call is expected to remove from
  // this path.
  const std::string shadow = "\\\\?\\GLOBALROOT\\Device\\HarddiskVolumeShadowCopy1\\x";
  const std::string unc = "\\\\?\\UNC\\server\\share\\a\\rather\\long\\folder\\name.txt";
  const LongPrefixCase cases[] = {
      {"drive path kept", "\\\\?\\C:\\x", true, false, "\\\\?\\C:\\x"},
      {"drive path shortened", "\\\\?\\C:\\x", false, false, "\\C:\\x"},
      {"keep flag, no drive", "\\\\?\\UNC\\srv\\x", true, false, "\\UNC\\srv\\x"},
      {"shadow copy shortened", shadow, false, true, shadow.substr(3)},
      {"long non-shadow path kept", unc, false, true, unc},
      {"short path with shadow flag", "\\\\?\\C:\\x", false, true, "\\C:\\x"},
      {"prefix inside the path", "x\\\\?\\C:\\y", false, false, "x\\C:\\y"},
      {"device drive kept", "\\\\.\\C:", true, false, "\\\\.\\C:"},
      {"device shortened", "\\\\.\\PhysicalDrive0", true, false, "\\PhysicalDrive0"},
      {"no prefix", "C:\\plain\\path", false, false, "C:\\plain\\path"},
      // Prefix at the very end: the drive-letter slot lies beyond the text.
      {"long prefix at the end", "abcd\\\\?\\", true, false, "abcd\\"},
      {"device prefix at the end", "abcd\\\\.\\", true, false, "abcd\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string narrow = c.path;
    strip_long_path_prefix(narrow, c.keep_drive_paths, c.shadow_copies_only);
    EXPECT_EQ(narrow, c.expected);
    std::wstring wide = W(c.path);
    strip_long_path_prefix_wide(wide, c.keep_drive_paths, c.shadow_copies_only);
    EXPECT_EQ(wide, W(c.expected));
  }
}

// Instance paths split on "#": the id is the third field and the serial its part before the first
// "&", so XY9876&0 gives serial XY9876, while X&Y&ZZZZ and an empty third field fail. Other paths
// take the text after the last separator, so a\b/c reports "/"; a passed-in ":" or backslash is
// used as given, and "#" replaces a passed-in separator for instance paths.
TEST(ParseDeviceId, InstancePathsAndPlainPaths) {
  struct Case {
    const char* path;
    std::string separator_in;
    bool ok;
    std::string id, serial, separator;
  };
  const Case cases[] = {
      {"USBSTOR#Disk&Ven_A&Prod_B&Rev_1.0#XY9876&0#{x}", "", true, "XY9876&0", "XY9876", "#"},
      {"USB#VID_1234&PID_5678#SER123#{x}", "/", true, "SER123", "SER123", "#"},
      {"USB#VID_1234&PID_5678#AB&12", "", true, "AB&12", "AB", "#"},
      {"USB#VID_1#X&Y&ZZZZ", "", false, "", "", "#"},
      {"USB#VID_1234&PID_5678#", "", false, "", "", "#"},
      {"/dev/disk2", "", true, "disk2", "disk2", "/"},
      {"C:\\dir\\sub\\", "", true, "sub", "sub", "\\"},
      {"a\\b/c", "", true, "c", "c", "/"},
      {"dev:disk3", ":", true, "disk3", "disk3", ":"},
      {"disk2/", "", false, "", "", "/"},
      {"/", "", false, "", "", "/"},
      {"plain", "", false, "", "", ""},
      {"", "", false, "", "", ""},
      {"x/y", "\\", false, "", "", "\\"},
  };
  for (const auto& c : cases) {
    // The separator starts with the row's input, since a passed-in separator changes the result,
    // as the ":" and backslash rows show.
    std::string id = "stale", serial = "stale", separator = c.separator_in;
    EXPECT_EQ(parse_device_id(id, serial, separator, c.path), c.ok) << c.path;
    EXPECT_EQ(id, c.id) << c.path;
    EXPECT_EQ(serial, c.serial) << c.path;
    EXPECT_EQ(separator, c.separator) << c.path;
  }
}

}  // namespace

// 63 sets the six low bits and yields all six segments in one fixed order; 40 picks only Calendars
// and Safari; 64, the next bit up, and 0 both yield an empty subpath.
TEST(MacLibrarySubpath, LibrarySubpathFollowsTheFixedOrder) {
  struct {
    unsigned flags;
    const char* expected;
  } cases[] = {
      {0, ""},
      {3, "Library/Preferences/"},
      {40, "Calendars/Safari/"},
      {63, "Library/Preferences/SyncedPreferences/Calendars/Safari/SystemConfiguration/"},
      {64, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(mac_library_subpath(c.flags), c.expected);
  }
}
