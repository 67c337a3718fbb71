/*
 * Tests the filename filter code, which parses a filter spec text into a list of filename_filter
 * elements and tests paths against that list. A path can be tested by name pattern, folder part,
 * stream part, folder restriction, signature bytes at an offset, and a time window held in
 * cmd_params. Parse tests run a spec through parse_filename_filters or the _with_path form and
 * check every element's fields and flags. Match tests parse a spec, call one of the
 * filename_passes_* functions and compare the result. Signature and time tests create real files
 * in a temp_folder, because those checks open or stat the path.
 */
#include "framework/cmdline/qz_filename_filter.h"

#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "framework/cmdline/qz_cmd_params.h"
#include "framework/io/qz_file_stats.h"
#include "tests/text/temp_folder.h"

namespace {

// Takes spec by value because the parser lower-cases the text it is given (see
// LowerCasesTheCallersTextAndReplacesTheList), so only this copy changes. The parser's bool result
// is dropped; malformed input is judged from the elements alone.
std::vector<filename_filter> parse(std::string spec) {
  std::vector<filename_filter> filters;
  parse_filename_filters(filters, spec);
  return filters;
}

// The flags of an element as one text, so a table row can name them: d dir filter, m match
// all, < name lead star, > name trail star, s has stream, a stream any, [ stream lead star,
// ] stream trail star.
std::string flags_of(const filename_filter& f) {
  std::string out;
  // Letters are added in this fixed order whatever the flags are, so expected strings must follow
  // it, e.g. "<s[" and never "s<[".
  if (f.is_dir_filter) out += 'd';
  if (f.match_all) out += 'm';
  if (f.name_lead_star) out += '<';
  if (f.name_trail_star) out += '>';
  if (f.has_stream) out += 's';
  if (f.stream_any) out += 'a';
  if (f.stream_lead_star) out += '[';
  if (f.stream_trail_star) out += ']';
  return out;
}

// One element as a table row expects it: item is the lower-cased piece of the spec, name and
// stream are the stored patterns with their edge stars removed, and flags is the text from
// flags_of.
struct expected_element {
  std::wstring item;
  std::wstring name;
  std::wstring stream;
  std::string flags;
};

// A default element has every field empty and no flags. A copy owns its own signature bytes.
// clear() empties the fields but keeps the signature's storage.
TEST(FilenameFilterRecord, ClearedAndCopiedElementsOwnTheirFields) {
  filename_filter element;
  EXPECT_EQ(element.filter_path_length, 0u);
  EXPECT_TRUE(element.item.empty() && element.name_pattern.empty() &&
              element.stream_pattern.empty() && element.filter_path.empty());
  EXPECT_TRUE(element.signature.empty());
  EXPECT_EQ(element.signature_offset, 0u);
  EXPECT_EQ(flags_of(element), "");

  element.signature = {0x4d, 0x5a};
  element.signature_offset = 64;
  element.name_pattern = L"x";
  element.match_all = 1;
  // Writing copy.signature[0] leaves element.signature[0] at 0x4d, which shows the copy does not
  // share the byte buffer.
  filename_filter copy = element;
  copy.signature[0] = 0;
  EXPECT_EQ(element.signature[0], 0x4d);
  EXPECT_EQ(copy.signature_offset, 64u);
  EXPECT_EQ(copy.name_pattern, L"x");

  // Capacity is taken before clear() so the check after it can show the vector was emptied without
  // being shrunk.
  const size_t capacity = element.signature.capacity();
  element.clear();
  EXPECT_TRUE(element.signature.empty());
  EXPECT_EQ(element.signature.capacity(), capacity);
  EXPECT_EQ(element.signature_offset, 0u);
  EXPECT_TRUE(element.name_pattern.empty());
  EXPECT_EQ(flags_of(element), "");
}

TEST(ParseFilenameFilters, BuildsOneElementPerItem) {
  struct row {
    const char* name;
    std::string spec;
    std::vector<expected_element> elements;
  };
  // Rows that show parser rules: an inner star is removed with no flag, so "a*b" stores "ab"; a
  // comma in the text means only commas split, leaving '|' inside an item; items are trimmed only
  // when the text splits into several; ",," yields one element holding the whole text. An item "*"
  // ends the list as the only element. The name is the text before the first colon and the stream
  // is everything after it. Malformed UTF-8 gives one element with every field empty.
  const row rows[] = {
      {"suffix", "*.TXT", {{L"*.txt", L".txt", L"", "<"}}},
      {"contains", "*report*", {{L"*report*", L"report", L"", "<>"}}},
      {"prefix", "report*", {{L"report*", L"report", L"", ">"}}},
      {"exact", "Report.csv", {{L"report.csv", L"report.csv", L"", ""}}},
      {"inner star dropped", "a*b", {{L"a*b", L"ab", L"", ""}}},
      {"inner and last star", "a*b*", {{L"a*b*", L"ab", L"", ">"}}},
      {"doubled lead star", "**a", {{L"**a", L"a", L"", "<"}}},
      {"comma items trimmed",
       "a.csv, b.csv",
       {{L"a.csv", L"a.csv", L"", ""}, {L"b.csv", L"b.csv", L"", ""}}},
      {"bar items", "*.a|*.b", {{L"*.a", L".a", L"", "<"}, {L"*.b", L".b", L"", "<"}}},
      {"comma wins over bar", "a|b,c", {{L"a|b", L"a|b", L"", ""}, {L"c", L"c", L"", ""}}},
      {"single item keeps blanks", " a.csv ", {{L" a.csv ", L" a.csv ", L"", ""}}},
      {"only empty pieces", ",,", {{L",,", L",,", L"", ""}}},
      {"match all cuts the list", "*.csv|*|*.txt", {{L"*", L"*", L"", "m"}}},
      {"folder filter", "*/tmp*", {{L"*/tmp*", L"/tmp", L"", "d<>"}}},
      {"folder with inner star", "/tmp/*.txt", {{L"/tmp/*.txt", L"/tmp/.txt", L"", "d"}}},
      {"stream after first colon", "a:b:c", {{L"a:b:c", L"a", L"b:c", "s"}}},
      {"stream any", "x.txt:*", {{L"x.txt:*", L"x.txt", L"*", "sa"}}},
      {"stream stars", "*.txt:*zone", {{L"*.txt:*zone", L".txt", L"zone", "<s["}}},
      {"any name with stream", "*:zone*", {{L"*:zone*", L"*", L"zone", "ms]"}}},
      {"empty text", "", {{L"", L"", L"", ""}}},
      {"malformed utf-8", "a\xff.csv", {{L"", L"", L"", ""}}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<filename_filter> filters = parse(r.spec);
    // ASSERT instead of EXPECT, so the loop below never indexes r.elements past its end when the
    // counts differ.
    ASSERT_EQ(filters.size(), r.elements.size());
    for (size_t i = 0; i < filters.size(); ++i) {
      EXPECT_EQ(filters[i].item, r.elements[i].item) << i;
      EXPECT_EQ(filters[i].name_pattern, r.elements[i].name) << i;
      EXPECT_EQ(filters[i].stream_pattern, r.elements[i].stream) << i;
      EXPECT_EQ(flags_of(filters[i]), r.elements[i].flags) << i;
    }
  }
}

// The lowered text is written back into the caller's string, and the old three elements from
// "a,b,c" are replaced, not appended to.
TEST(ParseFilenameFilters, LowerCasesTheCallersTextAndReplacesTheList) {
  std::vector<filename_filter> filters = parse("a,b,c");
  std::string spec = "*.CSV";
  ASSERT_TRUE(parse_filename_filters(filters, spec));
  EXPECT_EQ(spec, "*.csv");
  EXPECT_EQ(filters.size(), 1u);
}

// Each element receives the lower-cased folder as filter_path, with filter_path_length set to its
// length (6 for "/cases"). The "*:zone" element, which is match-all with a stream, gets no folder.
TEST(ParseFilenameFilters, FolderGoesToEveryElementButAnyNameWithStream) {
  std::vector<filename_filter> filters;
  std::string spec = "*.csv|*:zone|/tmp";
  std::string folder = "/Cases";
  ASSERT_TRUE(parse_filename_filters_with_path(filters, spec, folder));
  EXPECT_EQ(folder, "/cases");
  ASSERT_EQ(filters.size(), 3u);
  EXPECT_EQ(filters[0].filter_path, L"/cases");
  EXPECT_EQ(filters[0].filter_path_length, 6u);
  EXPECT_TRUE(filters[1].filter_path.empty());
  EXPECT_EQ(filters[1].filter_path_length, 0u);
  EXPECT_EQ(filters[2].filter_path, L"/cases");

  // A lone "*" element still gets the folder, so the skip depends on the stream part and not on
  // match-all alone.
  spec = "*";
  folder = "/x";
  ASSERT_TRUE(parse_filename_filters_with_path(filters, spec, folder));
  ASSERT_EQ(filters.size(), 1u);
  EXPECT_EQ(filters[0].filter_path, L"/x");
}

struct match_row {
  const char* name;
  std::string spec;  // "" with empty_list: no filters at all
  std::wstring path;
  bool stream_mode;
  bool expected;
};

// Builds a fresh list per row unless empty_list is set, in which case spec is ignored and the list
// stays empty. open_failed is passed but not checked here.
void check_matches(const std::vector<match_row>& rows, bool empty_list = false) {
  for (const match_row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<filename_filter> filters;
    if (!empty_list) filters = parse(r.spec);
    bool open_failed = true;
    EXPECT_EQ(filename_passes_default_filters(&open_failed, r.path, filters, r.stream_mode),
              r.expected);
  }
}

// The name pattern is tested only against the last path component, with case ignored, and '\\'
// also counts as a separator. "*.txt" is a suffix test, so "a.txt.txt" passes. An empty or
// malformed spec yields an element that passes nothing.
TEST(FilenamePassesFilters, NamePatterns) {
  check_matches({
      {"suffix", "*.txt", L"/d/a.txt", false, true},
      {"suffix upper-case name", "*.txt", L"/d/B.TXT", false, true},
      {"suffix not at end", "*.txt", L"/d/a.txt.bak", false, false},
      {"suffix doubled", "*.txt", L"/d/a.txt.txt", false, true},
      {"contains", "*report*", L"/d/old_Report_2.csv", false, true},
      {"contains missing", "*report*", L"/d/old.csv", false, false},
      {"prefix", "report*", L"/d/report_1.csv", false, true},
      {"prefix elsewhere", "report*", L"/d/a_report.csv", false, false},
      {"exact any case", "report.csv", L"/d/REPORT.CSV", false, true},
      {"exact differs", "report.csv", L"/d/report.csv.1", false, false},
      {"exact folder not part of name", "report.csv", L"/report.csv/x", false, false},
      {"inner star matches only without it", "a*b", L"/d/ab", false, true},
      {"inner star matches nothing", "a*b", L"/d/axb", false, false},
      {"second item", "*.a|*.b", L"/d/x.b", false, true},
      {"untrimmed single item", " a.csv ", L"/d/a.csv", false, false},
      {"match all", "*.csv|*", L"/d/anything", false, true},
      {"backslash path", "*.csv", L"c:\\d\\x.CSV", false, true},
      {"empty pattern passes nothing", "", L"/d/x", false, false},
      {"malformed item passes nothing", "\xff", L"/d/x", false, false},
  });
}

TEST(FilenamePassesFilters, FolderFilters) {
  check_matches({
      {"folder ends with pattern", "*/tmp*", L"/private/tmp/x.csv", false, true},
      {"pattern then separator", "*/tmp*", L"/tmp/sub/x.csv", false, true},
      {"pattern inside a folder name", "*/tmp*", L"/tmpfiles/x.csv", false, false},
      {"only first occurrence counts", "/tmp", L"/a/tmp2/b/tmp/x.csv", false, false},
      {"folder any case", "/tmp", L"/TMP/x.csv", false, true},
      {"backslash folder", "/tmp", L"c:\\tmp\\x.csv", false, true},
      {"inner star kept out", "/tmp/*.txt", L"/tmp/.txt/x", false, true},
  });
}

// "-filter_path": an element restricted to a folder passes only names in it (or below it),
// whatever else it would pass; the other elements of the list are not restricted.
TEST(FilenamePassesFilters, FolderRestriction) {
  struct row {
    const char* name;
    std::string spec;
    std::string folder;
    std::wstring path;
    bool expected;
  };
  // The restriction matches as whole path components anywhere in the path, with case ignored, so
  // "/mnt/CASES/One" passes for "/cases/one" but "/cases/one-old" does not. A trailing slash on
  // the folder makes no difference, and a relative folder works with a relative path.
  const row rows[] = {
      {"name in the folder", "*.csv", "/Cases/One", L"/cases/one/x.csv", true},
      {"name below the folder", "*.csv", "/cases/one", L"/cases/one/sub/x.csv", true},
      {"folder any case, deeper root", "*.csv", "/cases/one", L"/mnt/CASES/One/x.CSV", true},
      {"name outside the folder", "*.csv", "/cases/one", L"/cases/two/x.csv", false},
      {"folder name only begins alike", "*.csv", "/cases/one", L"/cases/one-old/x.csv", false},
      {"restriction with trailing slash", "*.csv", "/cases/one/", L"/cases/one/x.csv", true},
      {"backslash path", "*.csv", "/cases/one", L"d:\\cases\\one\\x.csv", true},
      {"name test still applies", "*.csv", "/cases/one", L"/cases/one/x.txt", false},
      {"match-all element restricted", "*", "/cases/one", L"/cases/two/x.csv", false},
      {"match-all element inside", "*", "/cases/one", L"/cases/one/x.csv", true},
      {"folder filter restricted", "/evidence", "/cases/one", L"/cases/two/evidence/x.csv", false},
      {"relative name, relative folder", "*.csv", "in/sub", L"in/sub/x.csv", true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<filename_filter> filters;
    std::string spec = r.spec;
    std::string folder = r.folder;
    ASSERT_TRUE(parse_filename_filters_with_path(filters, spec, folder));
    bool open_failed = true;
    EXPECT_EQ(filename_passes_default_filters(&open_failed, r.path, filters, false), r.expected);
  }
  // Only the element that carries a restriction is held to it.
  std::vector<filename_filter> mixed = parse("*.csv|*.txt");
  mixed[0].filter_path = L"/cases/one";
  // Set by hand to 10, the length of L"/cases/one", as parse_filename_filters_with_path would
  // store it.
  mixed[0].filter_path_length = 10;
  bool open_failed = false;
  EXPECT_FALSE(filename_passes_default_filters(&open_failed, L"/other/x.csv", mixed, false));
  EXPECT_TRUE(filename_passes_default_filters(&open_failed, L"/other/x.txt", mixed, false));
}

// In stream mode, a path with a stream part passes only elements that have a stream part. A plain
// path passes plain elements, and also stream-any elements such as "x.txt:*". A list of just
// "*:zone*" passes a plain name, but the same element beside "*.csv" does not. With stream mode
// off, the colon is part of the name, and stream elements test only their name part.
TEST(FilenamePassesFilters, StreamParts) {
  check_matches({
      {"stream element passes stream", "*:zone*|*.csv", L"/d/a.txt:Zone.Identifier", true, true},
      {"plain name passes neither", "*:zone*|*.csv", L"/d/a.txt", true, false},
      {"plain element passes plain name", "*:zone*|*.csv", L"/d/a.csv", true, true},
      {"plain element skips stream", "*.csv", L"/d/a.csv:x", true, false},
      {"single match-all item", "*:zone*", L"/d/a.txt", true, true},
      {"any stream, no stream", "x.txt:*", L"/d/x.txt", true, true},
      {"any stream, some stream", "x.txt:*", L"/d/x.txt:any", true, true},
      {"exact stream", "x.txt:data", L"/d/x.txt:data", true, true},
      {"exact stream differs", "x.txt:data", L"/d/x.txt:data2", true, false},
      {"stream suffix", "a:*zone", L"/d/a:ozone", true, true},
      {"stream off: colon is part of the name", "*.csv", L"/d/a.csv:x", false, false},
      {"stream off: stream element tests its name", "x.txt:data", L"/d/x.txt", false, true},
  });
}

// An empty path fails even with "*" or an empty list, while a non-empty path with an empty list
// passes. The default form leaves open_failed as it was.
TEST(FilenamePassesFilters, EmptyPathAndEmptyList) {
  const std::vector<filename_filter> none;
  bool open_failed = true;
  EXPECT_FALSE(filename_passes_default_filters(&open_failed, L"", none, false));
  EXPECT_FALSE(filename_passes_default_filters(&open_failed, L"", parse("*"), false));
  EXPECT_TRUE(open_failed);
  EXPECT_TRUE(filename_passes_default_filters(&open_failed, L"/d/x", none, false));
  EXPECT_TRUE(open_failed);

  // The params form clears open_failed to false when it passes a non-empty path with an empty
  // list, but leaves it true after rejecting the empty path.
  cmd_params params(0, false);
  EXPECT_FALSE(filename_passes_filters(&params, &open_failed, L"", none, nullptr, false));
  EXPECT_TRUE(open_failed);
  EXPECT_TRUE(filename_passes_filters(&params, &open_failed, L"/d/x", none, nullptr, false));
  EXPECT_FALSE(open_failed);
}

// Writes real files into a temp_folder so signature and time checks have paths they can open and
// stat.
class FilterFilesTest : public ::testing::Test {
 protected:
  std::string make_file(const std::string& name, const std::string& bytes) {
    folder_.put(name, bytes);
    return folder_.file(name);
  }
  // Turns each char into one wchar_t without UTF-8 decoding.
  static std::wstring wide(const std::string& path) { return std::wstring(path.begin(), path.end()); }

  temp_folder folder_{"qz_filter"};
};

// Only the signature and its offset are set; the name fields stay empty, so the element tests file
// content alone.
filename_filter signature_element(std::vector<u8> bytes, u64 offset) {
  filename_filter element;
  element.signature = std::move(bytes);
  element.signature_offset = offset;
  return element;
}

// The std::string length argument keeps all six bytes, including the embedded zero. A signature
// passes only when offset plus size is at most 6 and the bytes are equal: {'E'} at 5 ends at byte
// 6 and passes, {'E',0} at 5 would need a seventh byte and fails. An offset of ~0 must fail even
// though offset + 2 wraps around to 1.
TEST_F(FilterFilesTest, SignaturesAreReadOnlyWithinTheFile) {
  const std::wstring path = wide(make_file("image.bin", std::string("MZ\x90\x00PE", 6)));
  struct row {
    const char* name;
    std::vector<u8> signature;
    u64 offset;
    bool expected;
  };
  const row rows[] = {
      {"at start", {0x4d, 0x5a}, 0, true},
      {"inside", {'P', 'E'}, 4, true},
      {"different bytes", {0x4d, 0x5b}, 0, false},
      {"ends at the end", {'E'}, 5, true},
      {"runs past the end", {'E', 0}, 5, false},
      {"offset at the end", {'E'}, 6, false},
      {"offset beyond the end", {'E'}, 600, false},
      {"offset that wraps the sum", {'M', 'Z'}, ~u64(0), false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<filename_filter> filters = {signature_element(r.signature, r.offset)};
    bool open_failed = true;
    EXPECT_EQ(filename_passes_default_filters(&open_failed, path, filters, false), r.expected);
    // The file exists and opens, so every row leaves open_failed false.
    EXPECT_FALSE(open_failed);
  }
}

// Name elements are tried first: "data.bin" matches "Data.BIN" with case ignored, so the file is
// never read for that list.
TEST_F(FilterFilesTest, SignatureElementsFollowNameElements) {
  const std::wstring path = wide(make_file("Data.BIN", "SQLite format 3"));
  std::vector<filename_filter> filters = parse("*.txt|data.bin");
  bool open_failed = true;
  EXPECT_TRUE(filename_passes_default_filters(&open_failed, path, filters, false));

  // "*.txt" fails on the name, then the signature "SQL" at offset 0 matches the start of the file
  // content.
  filters = parse("*.txt");
  filters.push_back(signature_element({'S', 'Q', 'L'}, 0));
  EXPECT_TRUE(filename_passes_default_filters(&open_failed, path, filters, false));
  // "other.txt2" was never written, so the name test fails and the signature check cannot open the
  // file.
  EXPECT_FALSE(filename_passes_default_filters(&open_failed, wide(folder_.file("other.txt2")),
                                               filters, false));
  // A file that cannot be opened is reported, so that walks can keep it.
  EXPECT_TRUE(open_failed);
}

// A kind of 8 compares against start_unix/stop_unix and a kind of 1 against the filetime bounds.
// Kinds 16 and 0 fail whenever a bound is set. A path passes when either time is at or after the
// start and neither is after the stop: modified 1500 with created 10 passes, created 2001 fails. A
// created time of 0 does not fail the window.
TEST(FilenamePassesFilters, TimeWindowOnGivenStats) {
  cmd_params params(0, false);
  params.start_set = 1;
  params.start_unix = 1000;
  params.start_filetime = 5000;
  params.stop_set = 1;
  params.stop_unix = 2000;
  params.stop_filetime = 9000;
  struct row {
    const char* name;
    u64 kind, modified, created;
    bool start_set, stop_set;
    bool expected;
  };
  const row rows[] = {
      {"inside", 8, 1500, 1500, true, true, true},
      {"both before the start", 8, 999, 999, true, true, false},
      {"created before, modified after the start", 8, 1500, 10, true, true, true},
      {"modified before, created at the start", 8, 10, 1000, true, true, true},
      {"created after the stop", 8, 1500, 2001, true, true, false},
      {"modified after the stop", 8, 2001, 1500, true, true, false},
      {"at the stop", 8, 2000, 2000, true, true, true},
      {"no created time", 8, 1500, 0, true, true, true},
      {"filetime kind", 1, 6000, 6000, true, true, true},
      {"filetime kind before", 1, 4000, 4000, true, true, false},
      {"millisecond kind", 16, 1500, 1500, true, true, false},
      {"no kind", 0, 1500, 1500, true, true, false},
      {"start only", 8, 1u << 31, 1u << 31, true, false, true},
      {"stop only", 8, 10, 10, false, true, true},
      {"no window, millisecond kind", 16, 1, 1, false, false, true},
  };
  // With this form the window applies even to an empty list, which the narrow form below does not
  // do.
  std::vector<filename_filter> any;
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    params.start_set = r.start_set;
    params.stop_set = r.stop_set;
    file_stats stats;
    stats.time_kind = r.kind;
    stats.modified = r.modified;
    stats.created = r.created;
    bool open_failed = true;
    // The path need not exist: stats with a modified time are used as they are.
    EXPECT_EQ(filename_passes_filters(&params, &open_failed, L"/none/x.csv", any, &stats, false),
              r.expected);
    // Without stats there is no window.
    EXPECT_TRUE(filename_passes_filters(&params, &open_failed, L"/none/x.csv", any, nullptr,
                                        false));
  }
}

TEST_F(FilterFilesTest, TimeWindowReadsTheFileWhenStatsAreEmpty) {
  const std::string path = make_file("old.csv", "x");
  // Sets both access and modification times to 1000000 seconds since the epoch.
  const timeval times[2] = {{1000000, 0}, {1000000, 0}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);

  cmd_params params(0, false);
  params.start_set = 1;
  params.start_unix = 999999;
  params.stop_set = 1;
  params.stop_unix = ~u32(0);
  const std::vector<filename_filter> any;
  bool open_failed = true;
  file_stats stats;
  // stats.modified is 0, so the function reads the file's times itself and fills stats with the
  // modified time set by utimes.
  EXPECT_TRUE(filename_passes_filters(&params, &open_failed, wide(path), any, &stats, false));
  EXPECT_EQ(stats.modified, 1000000u);

  params.start_unix = 1000001;
  // Cleared again so the next call reads the file instead of reusing the times filled in above.
  stats.modified = 0;
  // Modified before the start; the birth time is now, or 0 where none is kept.
  const bool born_late = [&] {
    file_stats own;
    return get_file_stats(own, wide(path)) && own.created >= 1000001;
  }();
  EXPECT_EQ(filename_passes_filters(&params, &open_failed, wide(path), any, &stats, false),
            born_late);
  // The birth time is now, after this stop, and the modified time is before the start, so neither
  // time fits and the path fails.
  params.stop_unix = 1000001;
  stats.modified = 0;
  EXPECT_EQ(filename_passes_filters(&params, &open_failed, wide(path), any, &stats, false),
            false);

  stats.modified = 0;
  // The path was never written, so no times can be read and the path fails.
  EXPECT_FALSE(filename_passes_filters(&params, &open_failed, wide(folder_.file("missing")), any, &stats,
                                       false));
}

// The path is given as narrow UTF-8. An empty path fails. An empty list passes at once, even with
// modified 10 before start 2000.
TEST(FilenamePassesFilters, NarrowForm) {
  cmd_params params(0, false);
  params.start_set = 1;
  params.start_unix = 2000;
  file_stats stats;
  stats.time_kind = 8;
  stats.modified = 10;
  bool open_failed = true;
  const std::vector<filename_filter> none;
  EXPECT_FALSE(filename_passes_filters_narrow(&params, &open_failed, "", none, &stats, false));
  // An empty list passes at once: the window is not applied.
  EXPECT_TRUE(filename_passes_filters_narrow(&params, &open_failed, "/d/x.csv", none, &stats,
                                             false));
  // With a real element, the window applies and modified 10 before the start fails the path.
  const std::vector<filename_filter> csv = parse("*.csv");
  EXPECT_FALSE(filename_passes_filters_narrow(&params, &open_failed, "/d/x.csv", csv, &stats,
                                              false));
  // With no start bound, a valid UTF-8 name passes. The byte 0xff cannot be decoded, so that name
  // fails.
  params.start_set = 0;
  EXPECT_TRUE(filename_passes_filters_narrow(&params, &open_failed, "/d/\xc3\xa9.csv", csv,
                                             &stats, false));
  EXPECT_FALSE(filename_passes_filters_narrow(&params, &open_failed, "/d/\xff.csv", csv, &stats,
                                              false));
}

// The folder and file name are tested together. The "/cases" restriction matches a component
// anywhere, such as "/data/CASES/1". An empty name fails, and with an empty folder the name is
// treated as the full path.
TEST(FilenamePassesFiltersInFolder, NameTestsWithFolderRestriction) {
  std::vector<filename_filter> filters;
  std::string spec = "*.csv|report*";
  std::string folder = "/Cases";
  parse_filename_filters_with_path(filters, spec, folder);
  cmd_params params(0, false);
  struct row {
    const char* name;
    std::wstring folder;
    std::wstring file;
    bool expected;
  };
  const row rows[] = {
      {"inside the folder", L"/data/CASES/1", L"x.CSV", true},
      {"outside the folder", L"/data/other", L"x.csv", false},
      {"second element", L"/cases", L"report.txt", true},
      {"no match", L"/cases", L"x.txt", false},
      {"empty name", L"/cases", L"", false},
      {"empty folder: name as path", L"", L"/cases/x.csv", true},
      {"empty folder: the path's folder restricted", L"", L"/a/x.csv", false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    bool open_failed = true;
    EXPECT_EQ(filename_passes_filters_in_folder(&params, &open_failed, r.folder, r.file, filters,
                                                nullptr, false),
              r.expected);
  }
}

// out is always replaced, so "old" never survives. trim strips spaces and tabs. keep_empty keeps
// empty pieces after separators, but an empty first piece is still dropped. Text of only
// separators returns true with no pieces.
TEST(SplitWstring, TrimAndKeepEmpty) {
  struct row {
    const char* name;
    std::wstring text;
    bool trim, keep_empty;
    std::vector<std::wstring> expected;
  };
  const row rows[] = {
      {"plain", L"a,b", false, false, {L"a", L"b"}},
      {"trimmed", L" a , b\t", true, false, {L"a", L"b"}},
      {"untrimmed", L" a , b", false, false, {L" a ", L" b"}},
      {"empties dropped", L"a,,b,", false, false, {L"a", L"b"}},
      {"empties kept", L"a,,b,", false, true, {L"a", L"", L"b", L""}},
      {"empty first piece always dropped", L",a", false, true, {L"a"}},
      {"blank piece trimmed away", L"a, ,b", true, false, {L"a", L"b"}},
      {"no separator", L"abc", false, false, {L"abc"}},
      {"only separators", L",,", false, false, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::wstring> out = {L"old"};
    EXPECT_TRUE(split_wstring(r.text, L',', out, {.trim = r.trim, .keep_empty = r.keep_empty}));
    EXPECT_EQ(out, r.expected);
  }
  std::vector<std::wstring> out = {L"old"};
  // Empty text is the case that returns false, and out is still emptied.
  EXPECT_FALSE(split_wstring(L"", L',', out, {.keep_empty = true}));
  EXPECT_TRUE(out.empty());
  // Two spaces in a row yield no empty piece in the plain form.
  EXPECT_TRUE(split_wstring_plain(L"a  b", L' ', out));
  EXPECT_EQ(out, (std::vector<std::wstring>{L"a", L"b"}));
}

// Units are split at each zero and empty pieces are dropped, so "ab\0\0c" gives "ab" and "c". A
// lone 0xD800 unit is kept as it is. Empty input returns false.
TEST(SplitMultiString, UnitsAndBytes) {
  std::vector<std::wstring> out;
  EXPECT_FALSE(split_multi_string_u16({}, out));
  EXPECT_TRUE(split_multi_string_u16({'a', 'b', 0, 0, 'c', 0xD800, 0}, out));
  EXPECT_EQ(out, (std::vector<std::wstring>{L"ab", std::wstring(L"c") + wchar_t(0xD800)}));

  EXPECT_FALSE(split_multi_string_bytes({}, out));
  std::vector<u8> bytes;
  // Each unit is stored low byte first, the order split_multi_string_bytes reads them in.
  for (u16 unit : {u16('x'), u16(0), u16('y'), u16('z')}) {
    bytes.push_back(u8(unit & 0xFF));
    bytes.push_back(u8(unit >> 8));
  }
  bytes.push_back('!');  // an odd last byte is ignored
  EXPECT_TRUE(split_multi_string_bytes(bytes, out));
  EXPECT_EQ(out, (std::vector<std::wstring>{L"x", L"yz"}));
}

// Narrow text is decoded as UTF-8 and split on CRLF. Blank lines are dropped and each line is
// trimmed, so " one" gives "one" and "tw\xc3\xa9 " gives "twé".
TEST(SplitTextBufferLines, NarrowAndUtf16Text) {
  std::vector<std::wstring> out = {L"old"};
  const std::string narrow = " one\r\n\r\ntw\xc3\xa9 \r\nthree";
  EXPECT_TRUE(split_text_buffer_lines(reinterpret_cast<const u8*>(narrow.data()),
                                      static_cast<u32>(narrow.size()), out));
  EXPECT_EQ(out, (std::vector<std::wstring>{L"one", L"tw\u00e9", L"three"}));

  // The UTF-16 buffer is passed with its length in bytes (units times 2), with LF between lines,
  // and the blank line is dropped.
  std::vector<u16> units;
  for (wchar_t c : std::wstring(L"a\u00e9\nb\n\nc")) units.push_back(static_cast<u16>(c));
  EXPECT_TRUE(split_text_buffer_lines(reinterpret_cast<const u8*>(units.data()),
                                      static_cast<u32>(units.size() * 2), out));
  EXPECT_EQ(out, (std::vector<std::wstring>{L"a\u00e9", L"b", L"c"}));

  // A mix of CRLF, LF and CR endings is rejected, as are a one-byte buffer and a null pointer, and
  // out is left empty.
  const std::string mixed = "a\r\nb\nc\rd";
  EXPECT_FALSE(split_text_buffer_lines(reinterpret_cast<const u8*>(mixed.data()),
                                       static_cast<u32>(mixed.size()), out));
  EXPECT_FALSE(split_text_buffer_lines(reinterpret_cast<const u8*>("a"), 1, out));
  EXPECT_FALSE(split_text_buffer_lines(nullptr, 10, out));
  EXPECT_TRUE(out.empty());
}

// Lists the positions of elements with non-empty signature bytes, even a single zero byte,
// replacing out's old contents. When there are none it returns false with out empty.
TEST(SignatureFilterIndices, ListsOnlyElementsWithSignatureBytes) {
  std::vector<filename_filter> filters(4);
  filters[1].signature = {0x4d, 0x5a};
  filters[3].signature = {0x00};
  std::vector<u32> out = {7};
  EXPECT_TRUE(signature_filter_indices(out, filters));
  EXPECT_EQ(out, (std::vector<u32>{1, 3}));
  filters[1].signature.clear();
  filters[3].signature.clear();
  EXPECT_FALSE(signature_filter_indices(out, filters));
  EXPECT_TRUE(out.empty());
}

}  // namespace
