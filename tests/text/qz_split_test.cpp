/*
 * Tests the text-splitting helpers. They cover cutting at a delimiter in strings and in byte text,
 * quote-aware and CSV row cutting, line cutting of byte, UTF-16 and mixed buffers, tag extraction,
 * Horspool byte search and command-line word splitting. Most tests run a table of rows, each under
 * SCOPED_TRACE with its name. Outputs are seeded with stale entries, so a call must replace them,
 * or keep them under split_into::append. Block tests place each case behind a leading field of 0
 * to 140 bytes so its bytes fall at every offset of a 64-byte block. The view-based CSV cutter is
 * run on each scan path scan_paths_here() lists, and all paths must agree.
 */
#include "framework/text/qz_split.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "tests/text/escape_paths.h"
#include "tests/text/reference_tool.h"

using namespace std::string_literals;
using strings = std::vector<std::string>;

namespace {

// Points at the string's own bytes, NULs included, since data() spans size(); the pointer is only
// good while the string lives unchanged.
const u8* bytes(const std::string& s) { return reinterpret_cast<const u8*>(s.data()); }

// One u16 per UTF-16 unit, so a character outside the BMP becomes two elements, its surrogate
// pair.
std::vector<u16> units(const std::u16string& s) { return std::vector<u16>(s.begin(), s.end()); }

std::string utf16le(const std::u16string& s) {
  std::string out;
  for (char16_t u : s) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  return out;
}

}  // namespace

// The texts are built with the s suffix so NUL bytes stay in the std::string. The rows expect
// split_string to stop at the first NUL: "a,b\0c,d" yields a and b. With keep_empty, "\0a,b"
// yields one empty piece. Empty text returns false and leaves no pieces.
TEST(SplitString, CutsAtEveryDelimiter) {
  struct row {
    const char* name;
    std::string text;
    char delimiter;
    bool trim, keep_empty;
    strings expected;
    bool result;
  };
  // "a, b ," trimmed with keep_empty yields a, b and a single trailing empty piece, not one per
  // trailing blank or delimiter.
  const row rows[] = {
      {"adjacent delimiters", "a,,b", ',', false, false, {"a", "b"}, true},
      {"adjacent delimiters kept", "a,,b", ',', false, true, {"a", "", "b"}, true},
      {"lone delimiter kept", ",", ',', false, true, {"", ""}, true},
      {"lone delimiter dropped", ",", ',', false, false, {}, true},
      {"leading delimiter", ",a", ',', false, true, {"", "a"}, true},
      {"trailing empty piece once", "a, b ,", ',', true, true, {"a", "b", ""}, true},
      {"blank piece trimmed away", "a, ,b", ',', true, false, {"a", "b"}, true},
      {"no delimiter", " abc ", ',', false, false, {" abc "}, true},
      {"NUL ends the text", "a,b\0c,d"s, ',', false, false, {"a", "b"}, true},
      {"NUL first: one empty piece", "\0a,b"s, ',', false, true, {""}, true},
      {"NUL first: nothing kept", "\0a,b"s, ',', false, false, {}, true},
      {"NUL as delimiter", "a\0b\0"s, '\0', false, false, {"a", "b"}, true},
      {"NUL as delimiter kept", "a\0b\0"s, '\0', false, true, {"a", "b", ""}, true},
      {"byte above 0x7F as delimiter", "a\xA6" "b", '\xA6', false, false, {"a", "b"}, true},
      {"empty text", "", ',', false, true, {}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Six stale entries, more than any row expects, so a call that overwrote without clearing
    // would leave extras and fail the comparison.
    strings out = {"stale", "entries", "from", "a", "longer", "row"};
    EXPECT_EQ(split_string(r.text, r.delimiter, out, {.trim = r.trim, .keep_empty = r.keep_empty}), r.result);
    EXPECT_EQ(out, r.expected);
    // Where the text holds no NUL, or NUL is the delimiter, the byte splitter cuts alike.
    if (r.text.find('\0') != std::string::npos && r.delimiter != '\0') continue;
    // One stale entry is enough here; the comparison against the row's pieces catches it if left
    // behind.
    strings bytes_out = {"stale"};
    EXPECT_EQ(split_text_bytes(r.text, r.delimiter, bytes_out, {.trim = r.trim, .keep_empty = r.keep_empty}),
              r.result);
    EXPECT_EQ(bytes_out, r.expected);
  }
}

// Cells and names of a source or a database: a NUL is one of their bytes.
TEST(SplitTextBytes, NulIsAByteOfThePiece) {
  strings out = {"stale"};
  // Unlike split_string, this splitter treats NUL as an ordinary byte, so "b\0c" stays one piece
  // of three bytes.
  EXPECT_TRUE(split_text_bytes("a|b\0c|d"s, '|', out, {.keep_empty = true}));
  EXPECT_EQ(out, (strings{"a", "b\0c"s, "d"}));
  // Trimming removes the blanks around x but not the NUL, which survives as a one-byte piece.
  EXPECT_TRUE(split_text_bytes("\0| x "s, '|', out, {.trim = true, .keep_empty = true}));
  EXPECT_EQ(out, (strings{"\0"s, "x"}));
  // The text is out[1] itself, so the call must read it before clearing out; the expected result
  // holds only p and q, with "keep" gone.
  out = {"keep", "p|q"};
  EXPECT_TRUE(split_text_bytes(out[1], '|', out, {}));
  EXPECT_EQ(out, (strings{"p", "q"}));
}

TEST(SplitString, AppendKeepsEarlierEntries) {
  strings out = {"x"};
  // split_into::append leaves "x" in front and adds the pieces after it.
  EXPECT_TRUE(split_string("a;b", ';', out, {}, split_into::append));
  EXPECT_EQ(out, (strings{"x", "a", "b"}));
  // Empty text returns false, and in append mode the vector keeps all three entries untouched.
  EXPECT_FALSE(split_string("", ';', out, {}, split_into::append));
  EXPECT_EQ(out, (strings{"x", "a", "b"}));
}

TEST(SplitString, TextTakenFromTheOutputVector) {
  strings out = {"keep", "a,b,c"};
  // The text is a reference into out; the result shows it was cut before out was replaced.
  split_string(out[1], ',', out, {});
  EXPECT_EQ(out, (strings{"a", "b", "c"}));
  out = {"p|q"};
  // Here the pieces are appended to the vector that holds the text, so the text entry stays first
  // and p, q follow it, even though growing the vector may move its elements.
  split_string(out[0], '|', out, {}, split_into::append);
  EXPECT_EQ(out, (strings{"p|q", "p", "q"}));
  out = {"\"x,y\",z"};
  // split_quoted with aliased input: the quoted group "x,y" stays whole and z follows, with the
  // old entry gone.
  split_quoted(out[0], ',', out, {.keep_empty = true});
  EXPECT_EQ(out, (strings{"\"x,y\"", "z"}));
}

// Only the first delimiter of the set that occurs in the text is used, and it is returned. For
// "a,b:c" with " ,:" the blank is absent and ',' is present, so the cut is at ',' and ':' stays
// inside "b:c". With no match the result is 0 and the text is kept whole, blanks included, despite
// trim.
TEST(SplitStringAny, UsesFirstDelimiterPresent) {
  struct row {
    const char* name;
    std::string text;
    std::string delimiters;
    char result;
    strings expected;
  };
  const row rows[] = {
      {"first of the set present", "a,b:c", " ,:", ',', {"a", "b:c"}},
      {"order of the set decides", "a,b:c", ":,", ':', {"a,b", "c"}},
      {"none present keeps text whole", " a b ", ",:", 0, {" a b "}},
      {"NUL in the set ends the search", "a\0b,c"s, "\0,"s, 0, {"a\0b,c"s}},
      {"empty text", "", ",", 0, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    strings out = {"stale", "stale", "stale"};
    // Here the output comes first, then the text, options and delimiter set, an order unlike
    // split_string's.
    EXPECT_EQ(split_string_any(out, r.text, {.trim = true}, r.delimiters), r.result);
    EXPECT_EQ(out, r.expected);
  }
}

TEST(SplitStringAny, WideFormCutsAndConvertsBack) {
  std::vector<std::wstring> out = {L"stale"};
  EXPECT_EQ(split_string_any_wide(out, L" \u00e9t\u00e9 ;\U0001F600;", {.trim = true}, ",;"), ';');
  EXPECT_EQ(out, (std::vector<std::wstring>{L"\u00e9t\u00e9", L"\U0001F600"}));
  // No delimiter present: the result is 0 and "abc" replaces the stale entry as the only piece.
  EXPECT_EQ(split_string_any_wide(out, L"abc", {.trim = true}, ","), 0);
  EXPECT_EQ(out, (std::vector<std::wstring>{L"abc"}));
}

TEST(SplitStringToSet, InsertsDistinctNonEmptyPieces) {
  std::set<std::string> out = {"old"};
  // "b, a,,b , " cuts into b, a, empty, b and empty after trimming; the empties are dropped, the
  // duplicate b collapses, and "old" is removed in replace mode.
  EXPECT_TRUE(split_string_to_set("b, a,,b , ", ',', out, {.trim = true}));
  EXPECT_EQ(out, (std::set<std::string>{"a", "b"}));
  EXPECT_TRUE(split_string_to_set("c,a", ',', out, {}, split_into::append));
  EXPECT_EQ(out, (std::set<std::string>{"a", "b", "c"}));
  // Empty text returns false and clears the set.
  EXPECT_FALSE(split_string_to_set("", ',', out, {}));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(split_string_to_set("x,y\0z,w"s, ',', out, {}));  // the text ends at its NUL
  EXPECT_EQ(out, (std::set<std::string>{"x", "y"}));
}

TEST(SplitQuoted, KeepsQuotedFieldsTogether) {
  struct row {
    const char* name;
    std::string text;
    bool trim, keep_empty;
    strings expected;
  };
  // In split_quoted a quoted group keeps its delimiters and any empty pieces inside it. Doubled
  // quotes do not end a group. A group that never closes falls back to plain cutting. A quote in
  // the middle of a field need not group anything, as the rows with a stray quote show.
  const row rows[] = {
      {"balanced group", "a,\"b,c\",d", false, true, {"a", "\"b,c\"", "d"}},
      {"no quotes, trimmed", " a , b ", true, true, {"a", "b"}},
      {"complete quoted piece trimmed", " a , \"b\" ", true, true, {"a", "\"b\""}},
      {"group trimmed", "x, \"b,c\" ,y", true, true, {"x", "\"b,c\"", "y"}},
      {"group untrimmed", "x, \"b,c\" ,y", false, true, {"x", " \"b,c\" ", "y"}},
      {"doubled quotes before the delimiter", "\"say \"\"hi\"\", ok\",next", false, true,
       {"\"say \"\"hi\"\", ok\"", "next"}},
      {"doubled quotes inside a group", "\"a,\"\"b\"\",c\",d", false, true,
       {"\"a,\"\"b\"\",c\"", "d"}},
      {"empty pieces inside a group kept without keep_empty", "a,,\"b,,c\",", false, false,
       {"a", "\"b,,c\""}},
      {"empty pieces kept", "a,,\"b,,c\",", false, true, {"a", "", "\"b,,c\"", ""}},
      {"blank field dropped after trimming", "a, ,\"b\"", true, false, {"a", "\"b\""}},
      {"blank field kept after trimming", "a, ,\"b\"", true, true, {"a", "", "\"b\""}},
      {"unclosed group keeps its fields", "a,\"b,c,d", false, true, {"a", "\"b", "c", "d"}},
      {"unclosed group trimmed", "a, \"b , c", true, true, {"a", "\"b", "c"}},
      {"stray quote in a field", "x,12\" ruler.txt,5", false, true, {"x", "12\" ruler.txt", "5"}},
      {"stray quote before a quoted field", "x,12\" ruler.txt,5,\"a,b\",y", false, true,
       {"x", "12\" ruler.txt", "5", "\"a,b\"", "y"}},
      {"quoted part inside a field", "cmd /c \"echo a,b\",z", false, true,
       {"cmd /c \"echo a,b\"", "z"}},
      {"NUL byte is ordinary", "a,b\0c,\"d,e\""s, false, true, {"a", "b\0c"s, "\"d,e\""}},
      {"line end trimmed from last field", "a,\"b,c\"\r", true, true, {"a", "\"b,c\""}},
      {"lone quote", "\"", false, true, {"\""}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Seven stale entries, more than any row produces, so leftovers would be seen.
    strings out = {"stale", "entries", "from", "a", "longer", "row", "!"};
    EXPECT_TRUE(split_quoted(r.text, ',', out, {.trim = r.trim, .keep_empty = r.keep_empty}));
    EXPECT_EQ(out, r.expected);
  }
}

// Rows are cut in blocks of 64 bytes: whatever a row holds (quotes, doubled quotes, groups,
// delimiters at either end, empty fields, a CR) must be cut the same wherever the blocks fall.
// Each case runs behind a first field of every length from 0 to 140 bytes, and the pieces must
// be that field followed by the pieces of the case alone.
TEST(SplitQuoted, SameCutsWhereverTheBlocksFall) {
  struct row {
    const char* name;
    std::string text;
    bool trim, keep_empty;
  };
  // Each row covers one shape that could straddle a block edge: groups, doubled quotes, empty or
  // blank fields, an unclosed quote, a CR at the end, and a field longer than one 64-byte block.
  const row rows[] = {
      {"no quotes", "a,bb,ccc,dddd", false, true},
      {"balanced groups", "\"b,c\",d,\"e,,f\"", false, true},
      {"doubled quotes", "\"say \"\"hi\"\", ok\",\"a,\"\"b\"\",c\",x", false, true},
      {"delimiters at both ends", ",a,,b,", false, true},
      {"empty fields dropped", ",a,,\"b,,c\",", false, false},
      {"blanks trimmed", " a , \"b, c\" ,\t d \r", true, true},
      {"unclosed group", "a,\"b,c,d", false, true},
      {"stray quote then a quoted field", "12\" ruler,5,\"a,b\",y", false, true},
      {"long quoted field", "\"" + std::string(70, 'q') + "," + std::string(70, 'r') + "\",z", false, true},
      {"CR at the end", "a,\"b,c\"\r", true, true},
  };
  for (const row& r : rows) {
    strings alone;
    // The case cut alone is the reference; each shifted text must give the leading field followed
    // by exactly these pieces.
    split_quoted(r.text, ',', alone, {.trim = r.trim, .keep_empty = r.keep_empty});
    for (size_t lead = 0; lead <= 140; ++lead) {
      SCOPED_TRACE(std::string(r.name) + ", first field of " + std::to_string(lead));
      const std::string first(lead, 'x');
      strings expected = alone;
      // With lead 0 the leading field is empty. It is kept only under keep_empty, so for "empty
      // fields dropped" at lead 0 expected is just the case's own pieces.
      if (lead > 0 || r.keep_empty) expected.insert(expected.begin(), first);
      strings out = {"stale"};
      EXPECT_TRUE(split_quoted(first + "," + r.text, ',', out, {.trim = r.trim, .keep_empty = r.keep_empty}));
      EXPECT_EQ(out, expected);
      // Without quotes a row must cut as split_string cuts it.
      if (r.text.find('"') == std::string::npos) {
        // out is reused; split_string must replace the quote-aware result, not add to it.
        EXPECT_TRUE(split_string(first + "," + r.text, ',', out, {.trim = r.trim, .keep_empty = r.keep_empty}));
        EXPECT_EQ(out, expected);
      }
    }
  }
}

// Blocks are read from the text's storage where it allows: delimiters and quotes left there
// past the end of a shorter text must not make pieces.
TEST(SplitQuoted, BytesPastTheEndOfTheTextAreNotCut) {
  std::string storage;
  while (storage.size() < 150) storage += "a,\"b,c\",,d\" ,";
  for (size_t length = 0; length <= storage.size(); ++length) {
    SCOPED_TRACE("length " + std::to_string(length));
    std::string text = storage;
    // Shrinking with resize lowers the size of the copy while its storage may still hold the rest
    // of the pattern past the new end.
    text.resize(length);
    // fresh is built from the first length bytes only, with nothing of the pattern after it, so
    // its pieces are the reference.
    const std::string fresh(storage, 0, length);
    strings cut, expected;
    split_quoted(text, ',', cut, {.trim = true, .keep_empty = true});
    split_quoted(fresh, ',', expected, {.trim = true, .keep_empty = true});
    EXPECT_EQ(cut, expected);
    // The same comparison for split_string, untrimmed, reusing both vectors, which each call must
    // replace.
    split_string(text, ',', cut, {.keep_empty = true});
    split_string(fresh, ',', expected, {.keep_empty = true});
    EXPECT_EQ(cut, expected);
  }
}

TEST(SplitQuoted, OtherDelimitersAndEmptyText) {
  strings out = {"stale"};
  // Empty text returns false and clears the stale entry.
  EXPECT_FALSE(split_quoted("", ',', out, {.trim = true, .keep_empty = true}));
  EXPECT_TRUE(out.empty());
  // With TAB as the delimiter, trimming does not strip the TAB inside the quoted group.
  EXPECT_TRUE(split_quoted("a\t\"b\tc\"\td", '\t', out, {.trim = true, .keep_empty = true}));
  EXPECT_EQ(out, (strings{"a", "\"b\tc\"", "d"}));
  // With a blank as the delimiter, "one two" is grouped by its quotes and keeps its inner blank.
  EXPECT_TRUE(split_quoted("say \"one two\" three", ' ', out, {.trim = true}));
  EXPECT_EQ(out, (strings{"say", "\"one two\"", "three"}));
}

namespace {

// Rows as spreadsheets and the producing tools write them, each closing every quote it opens.
struct csv_row_case {
  const char* name;
  std::string text;
  strings fields;  // untrimmed, empty ones kept
};

// Here a quote groups only at the start of a field: "cmd /c \"echo a,b\",z" is cut at the comma
// inside the quotes, while split_quoted keeps that text together. Fields keep their quotes and
// doubled quotes as written; read_value undoes them when comparing with Python.
const csv_row_case csv_row_cases[] = {
    {"plain", "a,bb,ccc", {"a", "bb", "ccc"}},
    {"quotes inside fields are text", "1,5\" disk,6\" box", {"1", "5\" disk", "6\" box"}},
    {"quote inside a field before a quoted field", "12\" ruler,5,\"a,b\",y", {"12\" ruler", "5", "\"a,b\"", "y"}},
    {"quoted part after text", "cmd /c \"echo a,b\",z", {"cmd /c \"echo a", "b\"", "z"}},
    {"separator inside quotes", "x,\"a,b\",y", {"x", "\"a,b\"", "y"}},
    {"spreadsheet quoting of every field", "\"1\",\"two, 2\",\"3\"", {"\"1\"", "\"two, 2\"", "\"3\""}},
    {"doubled quotes", "\"say \"\"hi\"\", ok\",x", {"\"say \"\"hi\"\", ok\"", "x"}},
    {"doubled quotes before the closing one", "\"a,b\"\"\",c", {"\"a,b\"\"\"", "c"}},
    {"only a doubled quote", "8,\"\"\"\",9", {"8", "\"\"\"\"", "9"}},
    {"empty quoted fields", "\"\",x,\"\"", {"\"\"", "x", "\"\""}},
    {"text after the closing quote", "x,\"p,q\"r,s", {"x", "\"p,q\"r", "s"}},
    {"quote after the closing quote", "\"a\"b\"c\",d", {"\"a\"b\"c\"", "d"}},
    {"blanks before the opening quote", "a, \"x,y\" ,z", {"a", " \"x,y\" ", "z"}},
    {"quote in the middle of a field", "a,b\"c\"d,e", {"a", "b\"c\"d", "e"}},
    {"line ends inside quotes", "1,\"p,q\n r,s\",3", {"1", "\"p,q\n r,s\"", "3"}},
    {"empty fields", ",,", {"", "", ""}},
    {"long quoted field", "\"" + std::string(70, 'q') + "," + std::string(70, 'r') + "\",z",
     {"\"" + std::string(70, 'q') + "," + std::string(70, 'r') + "\"", "z"}},
};

// A cell as a CSV reader gives its value when it skips the blanks that open a field: the text
// inside the quotes with doubled quotes undone, then what follows the closing quote.
std::string read_value(const std::string& cell) {
  // Worked case: " \"x,y\" " skips one blank, reads x,y inside the quotes, then appends the blank
  // after the closing quote, giving "x,y ".
  size_t at = cell.find_first_not_of(' ');
  // An empty or all-blank cell reads as the empty value.
  if (at == std::string::npos) return std::string();
  // An unquoted cell is returned from its first non-blank byte, with quotes inside it left as
  // text.
  if (cell[at] != '"') return cell.substr(at);
  std::string value;
  for (++at; at < cell.size(); ++at) {
    if (cell[at] != '"') {
      value += cell[at];
    } else if (at + 1 < cell.size() && cell[at + 1] == '"') {
      // A doubled quote adds one quote and skips the second: "\"say \"\"hi\"\", ok\"" reads as say
      // "hi", ok.
      value += cell[++at];
    } else {
      // The first quote not followed by another closes the value, and the rest of the cell is
      // appended raw: "\"p,q\"r" reads as p,qr.
      return value + cell.substr(at + 1);
    }
  }
  // Reached only when the opening quote is never closed; the text read so far is the value.
  return value;
}

// split_csv_row_views of text: its fields, as strings (the same with notes and without), and
// whether it left a quote open.
struct viewed_row {
  strings fields;
  bool open_quote = false;
};
// The cutter is called twice, first with notes and then with a null notes pointer. The fields of
// the second call must equal those of the first. Each non-empty view must lie within the text's
// own bytes. The has_cr note must match whether the text holds a CR.
viewed_row cut_into_views_once(const std::string& text, char delimiter, split_options pieces) {
  viewed_row row;
  csv_row_notes notes{.open_quote = !text.empty(), .has_cr = text.empty()};  // must be set either way
  // Notes come first so row.fields is filled before the null-notes pass compares against it.
  for (csv_row_notes* asked : {&notes, static_cast<csv_row_notes*>(nullptr)}) {
    std::vector<std::string_view> views = {"stale"};
    // The call returns true exactly when the text is non-empty.
    EXPECT_EQ(split_csv_row_views(text, delimiter, views, pieces, asked), !text.empty());
    strings fields;
    for (std::string_view view : views) {
      if (!view.empty()) {
        // A view must point into the text, not into a copy; empty views are not checked, since
        // their pointer locates nothing.
        EXPECT_TRUE(view.data() >= text.data() && view.data() + view.size() <= text.data() + text.size());
      }
      fields.emplace_back(view);
    }
    if (asked != nullptr) {
      row.fields = fields;
    } else {
      EXPECT_EQ(fields, row.fields) << "the notes change the fields";
    }
  }
  // For empty text the note starts true and must come back false; for non-empty text it must match
  // whether a CR occurs anywhere.
  EXPECT_EQ(notes.has_cr, text.find('\r') != std::string::npos);
  row.open_quote = notes.open_quote;
  return row;
}

// Every form of the cut this machine runs (block marks of 16 bytes, or 64 in AVX2 steps) gives
// the same row.
viewed_row cut_into_views(const std::string& text, char delimiter, split_options pieces) {
  viewed_row first;
  // Held for the whole loop while choose_scan_path switches between paths.
  const widest_path_after restore;
  for (scan_path path : scan_paths_here()) {
    SCOPED_TRACE(scan_path_name(path));
    choose_scan_path(path);
    const viewed_row row = cut_into_views_once(text, delimiter, pieces);
    // The first listed path's row is the reference; every later path must give the same fields and
    // open-quote note.
    if (path == scan_paths_here().front()) {
      first = row;
    } else {
      EXPECT_EQ(row.fields, first.fields);
      EXPECT_EQ(row.open_quote, first.open_quote);
    }
  }
  return first;
}

}  // namespace

TEST(SplitCsvRow, QuotesOpenOnlyAtTheStartOfAField) {
  for (const csv_row_case& c : csv_row_cases) {
    SCOPED_TRACE(c.name);
    strings out = {"stale", "entries", "from", "a", "longer", "row", "!"};
    EXPECT_TRUE(split_csv_row(c.text, ',', out, {.keep_empty = true}));
    EXPECT_EQ(out, c.fields);
    const viewed_row viewed = cut_into_views(c.text, ',', {.keep_empty = true});
    EXPECT_EQ(viewed.fields, c.fields);
    // Every case closes each quote it opens, so no path may report an open quote.
    EXPECT_FALSE(viewed.open_quote);
  }
}

// The fields are the ones Python's csv module reads (it skipping the blanks before a field).
TEST(SplitCsvRow, SameFieldsAsPythonsCsvModule) {
  // The comparison needs a python3 interpreter; without one the test is skipped, not failed.
  if (!reference_tool_present("python3")) GTEST_SKIP() << "skipped: python3 not found";
  std::vector<std::string> texts;
  for (const csv_row_case& c : csv_row_cases) texts.push_back(c.text);
  std::vector<std::string> python;
  // Each case text is decoded, read as one row with skipinitialspace, and its fields are joined
  // with the \x1f byte.
  ASSERT_TRUE(run_python_per_input(
      "import csv",
      "\"\\x1f\".join(next(csv.reader([data.decode()], skipinitialspace=True))).encode()", texts, python));
  for (size_t k = 0; k < texts.size(); ++k) {
    SCOPED_TRACE(csv_row_cases[k].name);
    strings cells;
    split_csv_row(texts[k], ',', cells, {.keep_empty = true});
    std::string values;
    // The cells are read into values and joined with the same \x1f byte, so a single string
    // comparison checks both the field count and each value. Example: "x,\"p,q\"r,s" gives x, p,qr
    // and s on both sides.
    for (size_t i = 0; i < cells.size(); ++i) values += (i > 0 ? "\x1f" : "") + read_value(cells[i]);
    EXPECT_EQ(values, python[k]);
  }
}

TEST(SplitCsvRow, TrimEmptyFieldsAndUnclosedQuotes) {
  struct row {
    const char* name;
    std::string text;
    char delimiter;
    bool trim, keep_empty;
    strings expected;
    bool open_quote = false;  // a quote that the row does not close: it goes on over the next line
  };
  // Rows marked true leave a quote open, so the row would continue on the next line. Their fields
  // are still cut at each delimiter, as if the quote were text.
  const row rows[] = {
      {"trimmed around quotes", " a , \"b, c\" ,\t d \r", ',', true, true, {"a", "\"b, c\"", "d"}},
      {"empty fields dropped", ",a,,\"b,,c\",", ',', false, false, {"a", "\"b,,c\""}},
      // A quote that never closes costs the row none of its fields.
      {"unclosed quote", "a,\"b,c,d", ',', false, true, {"a", "\"b", "c", "d"}, true},
      {"unclosed quote, trimmed and empty fields dropped", " a ,, \"b, ,c ", ',', true, false, {"a", "\"b", "c"}, true},
      {"unclosed quote after a closed one", "\"x\",\"b,c", ',', false, true, {"\"x\"", "\"b", "c"}, true},
      {"doubled quotes that close nothing", "a,\"b\"\",c", ',', false, true, {"a", "\"b\"\"", "c"}, true},
      {"lone quote", "\"", ',', false, true, {"\""}, true},
      {"quote inside a field opens nothing", "a,5\" disk", ',', false, true, {"a", "5\" disk"}},
      {"unclosed quote after blanks and a TAB", "a, \t\"b", ',', false, true, {"a", " \t\"b"}, true},
      {"TAB separator", "a\t\"b\tc\"\td", '\t', true, true, {"a", "\"b\tc\"", "d"}},
      {"TAB separator, unclosed quote", "a\t\"b\tc", '\t', false, true, {"a", "\"b", "c"}, true},
      {"quote as the separator", "a\"b\"", '"', false, true, {"a", "b", ""}},
      {"NUL byte is ordinary", "a,b\0c,\"d,e\""s, ',', false, true, {"a", "b\0c"s, "\"d,e\""}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    strings out = {"stale"};
    EXPECT_TRUE(split_csv_row(r.text, r.delimiter, out, {.trim = r.trim, .keep_empty = r.keep_empty}));
    EXPECT_EQ(out, r.expected);
    const viewed_row viewed = cut_into_views(r.text, r.delimiter, {.trim = r.trim, .keep_empty = r.keep_empty});
    EXPECT_EQ(viewed.fields, r.expected);
    EXPECT_EQ(viewed.open_quote, r.open_quote);
  }
  strings out = {"stale"};
  // Empty text returns false and clears out; the view cutter likewise gives no fields and no open
  // quote.
  EXPECT_FALSE(split_csv_row("", ',', out, {.trim = true, .keep_empty = true}));
  EXPECT_TRUE(out.empty());
  const viewed_row empty = cut_into_views("", ',', {.trim = true, .keep_empty = true});
  EXPECT_TRUE(empty.fields.empty());
  EXPECT_FALSE(empty.open_quote);
  out = {"\"x,y\",z"};
  // The row is taken from out[0] and cut into the same vector, which ends with the group and z
  // only.
  split_csv_row(out[0], ',', out, {.keep_empty = true});
  EXPECT_EQ(out, (strings{"\"x,y\"", "z"}));
}

// Rows are cut in blocks of 64 bytes: each case, behind a first field of every length from 0
// to 140 bytes, and alone or before a last field that makes every block whole, gives those
// fields and the case's own fields.
TEST(SplitCsvRow, SameCutsWhereverTheBlocksFall) {
  // Each case runs alone at the end of the text, and again before a 130-byte last field, which
  // spans at least two 64-byte blocks so the case's bytes never sit in a final partial block.
  for (const std::string& tail : {std::string(), std::string(130, 'y')}) {
    for (const csv_row_case& c : csv_row_cases) {
      for (size_t lead = 0; lead <= 140; ++lead) {
        SCOPED_TRACE(std::string(c.name) + ", first field of " + std::to_string(lead) + ", last of " +
                     std::to_string(tail.size()));
        strings expected = c.fields;
        // keep_empty is on, so even at lead 0 an empty first field is expected.
        expected.insert(expected.begin(), std::string(lead, 'x'));
        std::string text = std::string(lead, 'x') + "," + c.text;
        if (!tail.empty()) {
          expected.push_back(tail);
          text += "," + tail;
        }
        strings out;
        EXPECT_TRUE(split_csv_row(text, ',', out, {.keep_empty = true}));
        EXPECT_EQ(out, expected);
        const viewed_row viewed = cut_into_views(text, ',', {.keep_empty = true});
        EXPECT_EQ(viewed.fields, expected);
        EXPECT_FALSE(viewed.open_quote);
      }
    }
  }
}

TEST(SplitBuffer, ByCharAndWideAppendNonEmptyPieces) {
  strings out = {"earlier"};
  u32 count = 99;
  std::string text = "a, ,b\0c,"s;
  // The return value is the number of bytes read, here the whole 8-byte text. Only the non-empty
  // trimmed pieces a and "b\0c" are appended after "earlier". The blank piece is dropped, and so
  // is the empty piece after the last comma.
  EXPECT_EQ(split_buffer_by_char(bytes(text), static_cast<int>(text.size()), ',', out, count, true),
            static_cast<int>(text.size()));
  // count comes back 3 for this text, though two pieces are appended.
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(out, (strings{"earlier", "a", "b\0c"s}));

  out.clear();
  // Zero length, a null buffer and a negative length each return 0 and append nothing.
  EXPECT_EQ(split_buffer_by_char(bytes(text), 0, ',', out, count, true), 0);
  EXPECT_EQ(split_buffer_by_char(nullptr, 4, ',', out, count, true), 0);
  EXPECT_EQ(split_buffer_by_char(bytes(text), -1, ',', out, count, true), 0);
  EXPECT_TRUE(out.empty());

  std::vector<std::wstring> wide;
  std::wstring wtext = L" \u00e9 ;;b ;";
  const int wlength = static_cast<int>(wtext.size());
  EXPECT_EQ(split_wide_buffer(wtext.data(), wlength, L';', wide, count, true), wlength);
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(wide, (std::vector<std::wstring>{L"\u00e9", L"b"}));
}

TEST(SplitBuffer, ByPairNeverReadsPastTheEnd) {
  struct row {
    const char* name;
    std::string text;
    bool trim;
    strings expected;
  };
  // Only the full two-byte pair cuts: a lone CR or LF stays in the piece, as "a\rb\n" shows, and a
  // final lone CR is kept as text rather than read as half a pair.
  const row rows[] = {
      {"CR LF pairs", "a\r\nb\r\n", false, {"a", "b"}},
      {"half a pair is text", "a\rb\n\r\n", false, {"a\rb\n"}},
      {"single last byte", "a\r", false, {"a\r"}},
      {"only pairs", "\r\n\r\n", false, {}},
      {"trimmed pieces", " a \r\n \r\nb", true, {"a", "b"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // An exact-size copy lets the sanitizer see any read beyond the buffer.
    std::vector<u8> exact(r.text.begin(), r.text.end());
    strings out;
    // The whole buffer counts as read even when no piece is produced, as in "only pairs".
    EXPECT_EQ(split_buffer_by_pair(exact.data(), static_cast<int>(exact.size()), 0x0A0D, out,
                                   r.trim),
              static_cast<int>(exact.size()));
    EXPECT_EQ(out, r.expected);
  }
}

TEST(SplitBufferLines, CutsCompleteLines) {
  struct row {
    const char* name;
    std::string text;
    bool trim, skip_empty;
    strings expected;
    u32 consumed;
  };
  // A line ends at LF. A CR just before that LF is dropped, and so is a CR that opens a line.
  // Bytes after the last LF stay unconsumed. Example: "a\r\nb\n\rc\nd" gives a, b and c, consumed
  // is 3+2+3 = 8, and "d" waits for the next chunk.
  const row rows[] = {
      {"CR LF, LF CR and an unfinished line", "a\r\nb\n\rc\nd", false, false, {"a", "b", "c"}, 8},
      {"CRs alone make an empty line", "\r\r\n", false, false, {""}, 3},
      {"CRs alone skipped", "\r\r\n", false, true, {}, 3},
      {"empty lines kept", "a\n\nb\n", false, false, {"a", "", "b"}, 5},
      {"empty lines skipped", "a\n\nb\n", false, true, {"a", "b"}, 5},
      {"lone CR stays inside", "a\rb\n", false, false, {"a\rb"}, 4},
      {"only one CR before LF is dropped", "x\r\r\n", false, false, {"x\r"}, 4},
      {"trimmed", " a \t\n \n", true, false, {"a", ""}, 7},
      {"trimmed and skipped", " a \t\n \n", true, true, {"a"}, 7},
      {"NUL bytes are text", "a\0b\n\0\n"s, false, true, {"a\0b"s, "\0"s}, 6},
      {"no LF", "abc", false, false, {}, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<u8> exact(r.text.begin(), r.text.end());
    // More stale lines than any row yields, so the call must clear them.
    strings lines = {"stale", "lines", "from", "the", "last", "chunk", "!", "!", "!"};
    // Seeded with a value no row expects, so each row proves consumed is written.
    u32 consumed = 12345;
    EXPECT_EQ(split_buffer_lines(consumed, lines, exact.data(), static_cast<u32>(exact.size()),
                                 {.trim = r.trim, .skip_empty = r.skip_empty}),
              !r.expected.empty());
    EXPECT_EQ(lines, r.expected);
    EXPECT_EQ(consumed, r.consumed);
  }
}

TEST(SplitBufferLines, WholeLinesKeepEveryByte) {
  struct row {
    const char* name;
    std::string text;
    strings expected;
    u32 consumed;
  };
  // Here each line keeps its bytes up to and including the LF, CRs and blanks too; consumed counts
  // the same bytes as split_buffer_lines.
  const row rows[] = {
      {"LF and CR LF ends kept", "a\r\nb\n", {"a\r\n", "b\n"}, 5},
      {"CRs and blanks kept", "\r x \r\r\n\n", {"\r x \r\r\n", "\n"}, 8},
      {"text after the last LF is not a line", "a\nb", {"a\n"}, 2},
      {"no LF", "abc", {}, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<u8> exact(r.text.begin(), r.text.end());
    strings lines = {"stale", "lines", "from", "the", "last", "chunk"};
    u32 consumed = 12345;
    EXPECT_EQ(split_buffer_whole_lines(consumed, lines, exact.data(), static_cast<u32>(exact.size())),
              !r.expected.empty());
    EXPECT_EQ(lines, r.expected);
    EXPECT_EQ(consumed, r.consumed);
  }
  u32 consumed = 7;
  strings lines = {"x"};
  // A null buffer of length 0 returns false and leaves consumed at 7.
  EXPECT_FALSE(split_buffer_whole_lines(consumed, lines, nullptr, 0));
  EXPECT_EQ(consumed, 7u);
}

TEST(SplitBufferLines, EmptyBufferChangesNothing) {
  strings lines = {"x"};
  u32 consumed = 7;
  u8 byte = '\n';
  // Length 0 means the LF byte is never read: the call returns false and changes neither lines nor
  // consumed.
  EXPECT_FALSE(split_buffer_lines(consumed, lines, &byte, 0, {}));
  EXPECT_EQ(lines, strings{"x"});
  EXPECT_EQ(consumed, 7u);
  // A null buffer with a non-zero length also returns false, but it clears lines and sets consumed
  // to 0.
  EXPECT_FALSE(split_buffer_lines(consumed, lines, nullptr, 5, {}));
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(consumed, 0u);
}

// A reader hands over chunks of any size and puts the unconsumed bytes before the next one;
// every chunk size must give the lines of the whole text.
TEST(SplitBufferLines, AnyChunkSizeGivesTheSameLines) {
  // It mixes CR LF, LF CR, blank and empty lines and a quoted comma, and ends with LF, so all
  // bytes are consumed by the end.
  const std::string text = "h1,h2\r\n\"a,b\",c\n\r\n\rx\n\n  y  \r\nlast line\n";
  const strings expected = {"h1,h2", "\"a,b\",c", "", "x", "", "y", "last line"};
  for (size_t chunk = 1; chunk <= text.size(); ++chunk) {
    SCOPED_TRACE(chunk);
    strings all, lines;
    std::string pending;
    for (size_t pos = 0; pos < text.size(); pos += chunk) {
      // Each chunk joins the bytes left over from earlier calls before the buffer is split again.
      pending += text.substr(pos, chunk);
      // Reset before each call, so only this call's consumed count is erased below.
      u32 consumed = 0;
      if (split_buffer_lines(consumed, lines, bytes(pending), static_cast<u32>(pending.size()), {.trim = true}))
        all.insert(all.end(), lines.begin(), lines.end());
      // Dropping the consumed bytes leaves only the unfinished line for the next chunk; with chunk
      // 1 that is every byte up to each LF.
      pending.erase(0, consumed);
    }
    EXPECT_EQ(all, expected);
    EXPECT_TRUE(pending.empty());
  }
}

TEST(SplitByteVectorLines, KeepsEveryLine) {
  struct row {
    const char* name;
    std::string data;
    strings expected;
  };
  // Lines here are trimmed, and empty lines inside the data are kept. A last line without LF is
  // kept too. A trailing "\r" after the final LF yields no line, and text with no LF at all
  // becomes one trimmed line.
  const row rows[] = {
      {"one-byte last line", "a\nb", {"a", "b"}},
      {"longer last line", "a\nbc", {"a", "bc"}},
      {"CR after the last LF", "a\n\r", {"a"}},
      {"leading CRs, blanks and empty lines", "\r x \r\n\ny\n", {"x", "", "y"}},
      {"no LF at all", " abc \r", {"abc"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    strings lines = {"stale", "stale", "stale", "stale"};
    EXPECT_TRUE(split_byte_vector_lines(std::vector<u8>(r.data.begin(), r.data.end()), lines));
    EXPECT_EQ(lines, r.expected);
  }
  strings lines = {"stale"};
  // An empty vector returns false and clears the stale line.
  EXPECT_FALSE(split_byte_vector_lines({}, lines));
  EXPECT_TRUE(lines.empty());
}

TEST(SplitUtf16VectorLines, KeepsEveryLineAndWholeCharacters) {
  struct row {
    const char* name;
    std::u16string data;
    std::vector<std::wstring> expected;
  };
  // Trailing zero units are dropped and a last line without LF is kept. A surrogate pair converts
  // as one character, while lone surrogates pass through unchanged. Lines are trimmed of CR and
  // blanks, and empty lines are kept.
  const row rows[] = {
      {"leading CR and blanks", u"a\r\n\r b \n", {L"a", L"b"}},
      {"last line without LF", u"a\nc", {L"a", L"c"}},
      {"terminating zero units", u"a\nb\0\0"s, {L"a", L"b"}},
      {"surrogate pair is one character", u"x\U0001F600y\n", {L"x\U0001F600y"}},
      {"lone surrogates stay", u"\xD83Dz\xDE00\n", {L"\xD83Dz\xDE00"}},
      {"empty line kept", u"\n\nq\n", {L"", L"", L"q"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::wstring> lines = {L"stale"};
    EXPECT_TRUE(split_utf16_vector_lines(units(r.data), lines));
    EXPECT_EQ(lines, r.expected);
  }
  std::vector<std::wstring> lines = {L"stale"};
  // No units: false, with the stale line cleared.
  EXPECT_FALSE(split_utf16_vector_lines({}, lines));
  EXPECT_TRUE(lines.empty());
}

TEST(SplitTextBufferLines, NarrowAndUtf16Text) {
  struct row {
    const char* name;
    std::string data;
    bool trim, skip_empty;
    strings expected;
  };
  const row rows[] = {
      {"narrow, last line without LF", "a\r\nb\n\nc", false, false, {"a", "b", "", "c"}},
      {"narrow, empty lines skipped", "a\r\nb\n\nc", false, true, {"a", "b", "c"}},
      {"narrow, NUL ends the text", "ab\ncd\0ef\n"s, false, false, {"ab", "cd"}},
      {"narrow, trimmed", " a \t\r\n", true, false, {"a"}},
      {"narrow, UTF-8 passes through", "\xC3\xA9t\xC3\xA9\n", false, false, {"\xC3\xA9t\xC3\xA9"}},
      {"UTF-16", utf16le(u"a\r\n\nb\u00e9\n"), false, false, {"a", "", "b\xC3\xA9"}},
      {"UTF-16, trimmed, last line without LF", utf16le(u" a \n\nc\U0001F600"), true, true,
       {"a", "c\xF0\x9F\x98\x80"}},
      {"UTF-16, odd last byte ignored", utf16le(u"xy\nz") + "!", false, false, {"xy", "z"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<u8> exact(r.data.begin(), r.data.end());
    strings lines = {"stale", "stale", "stale", "stale", "stale"};
    EXPECT_TRUE(split_text_buffer_lines(lines, exact.data(), static_cast<u32>(exact.size()),
                                        {.trim = r.trim, .skip_empty = r.skip_empty}));
    EXPECT_EQ(lines, r.expected);
  }
  strings lines = {"stale"};
  // A single byte with no line end returns false and clears the stale lines.
  EXPECT_FALSE(split_text_buffer_lines(lines, bytes("a"), 1, {}));
  EXPECT_TRUE(lines.empty());
  // A null buffer returns false as well.
  EXPECT_FALSE(split_text_buffer_lines(lines, nullptr, 10, {}));
}

TEST(ReadUtf16Line, ReadsOneLineAndMovesPastIt) {
  struct row {
    const char* name;
    std::u16string text;
    bool continuation;
    std::string line;
    u32 advanced;
  };
  // Each row gives the line as UTF-8 and how many UTF-16 units the cursor moves, line end
  // included. Example: "ab\\\r\ncd\r\nz" with continuation joins ab and cd and moves 9 units: a,
  // b, backslash, CR, LF, c, d, CR, LF.
  const row rows[] = {
      {"continued at CR LF", u"ab\\\r\ncd\r\nz", true, "abcd", 9},
      {"continued at LF", u"ab\\\nc\nz", true, "abc", 6},
      {"LF ends the line", u"ab\ncd", false, "ab", 3},
      {"CR alone ends the line", u"a\rb", false, "a", 2},
      {"backslash inside the line stays", u"a\\b\n", true, "a\\b", 4},
      {"backslash kept without continuation", u"ab\\\r\ncd", false, "ab\\", 5},
      {"last line without line end", u"abc", false, "abc", 3},
      {"surrogate pair", u"\U0001F600\n", false, "\xF0\x9F\x98\x80", 3},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const u16* cursor = reinterpret_cast<const u16*>(r.text.data());
    const u16* start = cursor;
    u32 remaining = static_cast<u32>(r.text.size());
    std::string line = "stale";
    // The line is both returned and stored in the out parameter; both must equal the row's line.
    EXPECT_EQ(read_utf16_line(line, cursor, remaining, r.continuation), r.line);
    EXPECT_EQ(line, r.line);
    // Pointer difference on u16 pointers counts UTF-16 units, not bytes; remaining must drop by
    // the same count.
    EXPECT_EQ(cursor - start, r.advanced);
    EXPECT_EQ(remaining, r.text.size() - r.advanced);
  }
}

TEST(ReadUtf16Line, LoopEndsAfterTheLastLine) {
  const std::u16string text = u"one\r\ntwo\\\n more\nlast";
  const u16* cursor = reinterpret_cast<const u16*>(text.data());
  u32 remaining = static_cast<u32>(text.size());
  strings lines;
  std::string line;
  // The guard bounds the loop to ten calls, so a call that failed to move the cursor would end the
  // test rather than hang it.
  for (int guard = 0; remaining > 0 && guard < 10; ++guard)
    lines.push_back(read_utf16_line(line, cursor, remaining, true));
  // The continuation joins "two" with " more", keeping the next line's leading blank, and the last
  // line without a line end is returned whole.
  EXPECT_EQ(lines, (strings{"one", "two more", "last"}));
  EXPECT_EQ(remaining, 0u);
}

TEST(SplitTextLines, CutsByTheLineEndKind) {
  struct row {
    const char* name;
    std::string text;
    bool result;
    strings expected;
  };
  // One kind of line end must be used throughout; "mixed" and "none" return false with the stale
  // line cleared. A blank line trims to an empty line that is kept, yet two adjacent LFs give no
  // line, as the two LF rows show.
  const row rows[] = {
      {"CR LF", "a\r\n b \r\nc\r\n", true, {"a", "b", "c"}},
      {"LF, blank line stays", "a\n \nb\n", true, {"a", "", "b"}},
      {"LF, adjacent line ends leave nothing", "a\n\nb\n", true, {"a", "b"}},
      {"CR", "a\rb\r", true, {"a", "b"}},
      {"LF CR", "a\n\rb\n\r", true, {"a", "b"}},
      {"mixed", "a\nb\r\nc", false, {}},
      {"none", "abc", false, {}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    strings lines = {"stale"};
    EXPECT_EQ(split_text_lines(bytes(r.text), static_cast<u32>(r.text.size()), lines), r.result);
    EXPECT_EQ(lines, r.expected);
  }
}

TEST(SplitTags, TextsBetweenTags) {
  struct row {
    const char* name;
    std::string text;
    strings expected;  // after the entry already there
  } rows[] = {
      {"texts trimmed, blank ones left out", "<p> Hello </p>world<b>  </b>", {"earlier", "Hello", "world"}},
      {"text after the last tag left out", "<p>a</p> trailing text ", {"earlier", "a"}},
      {"text before a tag left open left out", "<p>a</p>x<i", {"earlier", "a"}},
      {"text before a stray closing mark", "a>b", {"earlier", "a"}},
      {"no closing mark at all", "plain text", {"earlier"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    strings texts = {"earlier"};
    // Every row returns true, even "plain text", which adds nothing after "earlier".
    EXPECT_TRUE(split_tag_texts(bytes(r.text), static_cast<int>(r.text.size()), texts));
    EXPECT_EQ(texts, r.expected);
  }
  strings none;
  const std::string plain = "plain text";
  // The same plain text with an empty vector returns false, so the result matches whether the
  // vector ends non-empty.
  EXPECT_FALSE(split_tag_texts(bytes(plain), static_cast<int>(plain.size()), none));
  EXPECT_FALSE(split_tag_texts(nullptr, 3, none));
  EXPECT_FALSE(split_tag_texts(bytes(plain), 0, none));
}

TEST(SplitTags, TagsAndTheirOffsets) {
  // Tags are cut at each '>': the stray '>' at index 1 gives an empty tag, then "<i>" and "<a<b>".
  // The unclosed "<open" gives none.
  const std::string html = "a>b<i>c<a<b>d<open";
  strings tags;
  EXPECT_TRUE(split_tags(bytes(html), static_cast<int>(html.size()), tags));
  EXPECT_EQ(tags, (strings{"", "<i>", "<a<b>"}));

  std::vector<std::pair<std::string, int>> with_offsets;
  EXPECT_TRUE(split_tags_with_offsets(bytes(html), static_cast<int>(html.size()), with_offsets));
  // Each offset is one past the last '<' before the closing '>': '<' at 3 gives 4 for "<i>", and
  // the second '<' at 9 gives 10 for "<a<b>". The empty tag has none and gets 0.
  const std::vector<std::pair<std::string, int>> expected = {{"", 0}, {"<i>", 4}, {"<a<b>", 10}};
  EXPECT_EQ(with_offsets, expected);

  strings none;
  // Only an unclosed tag, or a null buffer, returns false.
  EXPECT_FALSE(split_tags(bytes("<open"), 5, none));
  EXPECT_FALSE(split_tags(nullptr, 5, none));
}

TEST(FindBytesHorspool, FindsTheFirstOccurrence) {
  struct row {
    const char* name;
    std::string haystack, needle;
    bool found;
    u64 position;
  };
  // Matches may start at 0 or end at the haystack's last byte, and NUL bytes are compared like any
  // other. A missing needle, or one longer than the haystack, returns false with position 0.
  const row rows[] = {
      {"at the start", "abcdef", "abc", true, 0},
      {"at the end", "abcdef", "ef", true, 4},
      {"after a near miss", "aaab", "aab", true, 1},
      {"first of several", "xyxyxy", "yx", true, 1},
      {"NUL bytes", "a\0b\0c"s, "\0c"s, true, 3},
      {"absent", "abcdef", "xyz", false, 0},
      {"needle longer than haystack", "ab", "abc", false, 0},
      {"equal lengths", "abc", "abc", true, 0},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<u8> exact(r.haystack.begin(), r.haystack.end());
    // Seeded with 99 so each row shows position is written, with 0 when nothing is found.
    u64 position = 99;
    EXPECT_EQ(find_bytes_horspool(position, exact.data(), static_cast<i64>(exact.size()),
                                  bytes(r.needle), static_cast<u32>(r.needle.size())),
              r.found);
    EXPECT_EQ(position, r.position);
  }
  u64 position = 99;
  // A negative haystack length, a null haystack and an empty needle each return false; after these
  // three calls position is 0.
  EXPECT_FALSE(find_bytes_horspool(position, bytes("abc"), -1, bytes("a"), 1));
  EXPECT_FALSE(find_bytes_horspool(position, nullptr, 3, bytes("a"), 1));
  EXPECT_FALSE(find_bytes_horspool(position, bytes("abc"), 3, bytes("a"), 0));
  EXPECT_EQ(position, 0u);
}

TEST(SplitCommandLine, TableOfTexts) {
  struct row {
    const char* name;
    const char* text;
    u32 max_words;
    bool quotes;
    int read;
    strings expected;  // appended after "kept"
  };
  // The number returned counts words read, not pieces: "x \" b \"" reads x, two lone quotes and b,
  // so 4, while only x and " b " are added. A max_words of 0 means no limit. A quote group whose
  // closing quote is never found, or falls past the limit, is kept as plain words.
  const row rows[] = {
      {"limit reached", "one two three", 2, false, 2, {"one", "two"}},
      {"no limit", "one two three", 0, false, 3, {"one", "two", "three"}},
      {"every kind of white space",
       " a\tb\nc\vd\fe\rf ",
       0,
       false,
       6,
       {"a", "b", "c", "d", "e", "f"}},
      {"empty text", "", 0, true, 0, {}},
      {"null text", nullptr, 0, true, 0, {}},
      {"quotes kept without grouping", "a \"b c\"", 0, false, 3, {"a", "\"b", "c\""}},
      {"group of two words", "a \"b c\" d", 0, true, 4, {"a", "b c", "d"}},
      {"group joins with single blanks", "\"b \t  c\"", 0, true, 2, {"b c"}},
      {"group of three words", "\"x y z\"", 0, true, 3, {"x y z"}},
      {"quoted word loses its quotes", "x \"a\"", 0, true, 2, {"x", "a"}},
      {"one quoted word keeps its quotes", "\"a\"", 0, true, 1, {"\"a\""}},
      {"empty quotes", "x \"\"", 0, true, 2, {"x", ""}},
      {"lone quotes open and close", "x \" b \"", 0, true, 4, {"x", " b "}},
      {"unclosed group kept as read", "a \"b c", 0, true, 3, {"a", "\"b", "c"}},
      {"unclosed group after a closed one", "\"a b\" \"c d", 0, true, 4, {"a b", "\"c", "d"}},
      {"limit cuts a group", "\"a b\" c", 1, true, 1, {"\"a"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Pieces are appended after "kept", which must survive every call, including those on empty
    // and null text.
    strings out = {"kept"};
    EXPECT_EQ(split_command_line(r.text, r.max_words, out, r.quotes), r.read);
    strings expected = {"kept"};
    expected.insert(expected.end(), r.expected.begin(), r.expected.end());
    EXPECT_EQ(out, expected);
  }
}

TEST(SplitWords, NeedsAWord) {
  strings out;
  // Empty and all-blank texts yield no word and return false.
  EXPECT_FALSE(split_words("", out));
  EXPECT_FALSE(split_words(" \t ", out));
  // Quotes group "b c" into one word, without its quotes.
  EXPECT_TRUE(split_words("a \"b c\"", out));
  EXPECT_EQ(out, (strings{"a", "b c"}));
}
