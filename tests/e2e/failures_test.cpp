// A conversion that cannot be done or delivered ends with a message and status 255; nothing
// that was there before is destroyed.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/e2e/folder_watch.h"
#include "tests/e2e/telvar_process.h"
#include "tests/sqlite_store/db_rows.h"
#include "tests/text/wide_text.h"

namespace {

using e2e::run_telvar;
using namespace std::string_literals;

// Each message names its cause after the message's own text and ": ": what the system said
// of the failing call, or what telvar found in the source.
TEST(Failures, EachFailedConversionHasItsMessageAndStatus255) {
  temp_folder dir("telvar_fail");
  const std::string source = e2e::fixture("no_banner.csv");
  e2e::write_file(dir.file("a.csv"), source);
  e2e::write_file(dir.file("one_column.csv"), "just one column\nof text lines\nand nothing else\n");
  e2e::write_file(dir.file("cr_only.csv"), "name,size,kind\ra.txt,10,file\rb.txt,20,file\r");
  e2e::write_file(dir.file("small.csv"), "a,b,c\n1,2,3\n");
  e2e::write_file(dir.file("empty.csv"), "");
  e2e::write_file(dir.file("one_line.csv"), "a,b," + std::string(20000, 'c'));
  e2e::write_file(dir.file("banner_cut.csv"), "telvar - ver: 1.0; (c) Quazel LLC\nlicensed to: case\nname,size\n");
  e2e::write_file(dir.file("late_title.csv"), "name,size\nx.txt,10\nshort (c) Quazel LLC\n");
  ASSERT_EQ(mkfifo(dir.file("fifo.csv").c_str(), 0600), 0);
  // A document far larger than the output buffer, so that writes fail during the conversion.
  std::string large = source;
  for (int row = 0; row < 20000; ++row) large += "WS-" + std::to_string(row) + ",jmarsh,2024-03-02 22:39:55,10,203.0.113.77\n";
  e2e::write_file(dir.file("large.csv"), large);
  struct row {
    const char* name;
    std::vector<std::string> args;
    e2e::stdout_to out;
    const char* message;
  };
  const row rows[] = {
      {"missing source", {"-src", "missing.csv", "-dst", "out.html"}, e2e::stdout_to::capture,
       "prob reading missing.csv, aborting: No such file or directory\nprob analyzing missing.csv\n"},
      {"a FIFO as source", {"-src", "fifo.csv", "-dst", "out.html"}, e2e::stdout_to::capture,
       "prob reading fifo.csv, aborting: it is a FIFO\nprob analyzing fifo.csv\n"},
      {"a folder as source", {"-src", "sub", "-dst", "out.html"}, e2e::stdout_to::capture,
       "prob analyzing sub: it is a folder\n"},
      {"an empty source", {"-src", "empty.csv", "-dst", "out.html"}, e2e::stdout_to::capture,
       "prob analyzing empty.csv: it is empty\n"},
      {"a source under 16 bytes", {"-src", "small.csv", "-dst", "out.html"}, e2e::stdout_to::capture,
       "prob analyzing small.csv: it holds fewer than 16 bytes\n"},
      {"source without a header row", {"-src", "one_column.csv", "-dst", "out.html"}, e2e::stdout_to::capture,
       "prob analyzing one_column.csv: no header row with two or more columns\n"},
      {"lines ended by CR alone", {"-src", "cr_only.csv", "-dst", "out.html"}, e2e::stdout_to::capture,
       "prob analyzing cr_only.csv: its lines end in CR alone\n"},
      {"no line end in the banner's bytes", {"-src", "one_line.csv", "-dst", "out.html"}, e2e::stdout_to::capture,
       "prob analyzing one_line.csv: no line end in its first 16384 bytes\n"},
      {"a title line without the rest of its banner", {"-src", "banner_cut.csv", "-dst", "out.html"},
       e2e::stdout_to::capture,
       "prob analyzing banner_cut.csv: its title line is not followed by its licence, time and command lines\n"},
      {"a short title line after the header", {"-src", "late_title.csv", "-dst", "out.html"}, e2e::stdout_to::capture,
       "prob analyzing late_title.csv: its title line has fewer than five words\n"},
      {"-dst is the source", {"-src", "a.csv", "-dst", "a.csv"}, e2e::stdout_to::capture,
       "prob analyzing a.csv: it is its own output file\n"},
      {"-dst is the source by another path", {"-src", "a.csv", "-dst", "./sub/../a.csv"}, e2e::stdout_to::capture,
       "prob analyzing a.csv: it is its own output file\n"},
      {"-out is the source", {"-src", "a.csv", "-out", "a.csv"}, e2e::stdout_to::capture,
       "prob analyzing a.csv: it is the results file of this run\n"},
      {"-dst in a missing folder", {"-src", "a.csv", "-dst", "nodir/out.html"}, e2e::stdout_to::capture,
       "prob opening nodir/out.html for writing: No such file or directory\n"},
      {"-dst is a folder", {"-src", "a.csv", "-dst", "sub"}, e2e::stdout_to::capture,
       "prob opening sub for writing: Is a directory\n"},
      {"-dst under a file", {"-src", "a.csv", "-dst", "a.csv/out.html"}, e2e::stdout_to::capture,
       "prob opening a.csv/out.html for writing: Not a directory\n"},
      {"-dst on a full device", {"-src", "a.csv", "-dst", "/dev/full"}, e2e::stdout_to::capture,
       "prob writing /dev/full: No space left on device; /dev/full is incomplete\n"},
      {"-out on a full device", {"-src", "a.csv", "-out", "/dev/full"}, e2e::stdout_to::capture,
       "prob writing /dev/full: No space left on device; /dev/full is incomplete\n"},
      {"standard output on a full device", {"-src", "a.csv"}, e2e::stdout_to::dev_full,
       "prob writing standard output: No space left on device; standard output is incomplete\n"},
      {"-dst on a full device, large document", {"-src", "large.csv", "-dst", "/dev/full"}, e2e::stdout_to::capture,
       "prob writing /dev/full: No space left on device; /dev/full is incomplete\n"},
      {"-out on a full device, large document", {"-src", "large.csv", "-out", "/dev/full"}, e2e::stdout_to::capture,
       "prob writing /dev/full: No space left on device; /dev/full is incomplete\n"},
      {"standard output on a full device, large document", {"-src", "large.csv"}, e2e::stdout_to::dev_full,
       "prob writing standard output: No space left on device; standard output is incomplete\n"},
  };
  std::filesystem::create_directories(dir.file("sub"));
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = r.args;
    args.push_back("-csv_to_html");
    args.push_back("-quiet");
    e2e::run_options options;
    options.cwd = dir.path();
    options.out = r.out;
    const e2e::run_result run = run_telvar(args, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, r.message);
    EXPECT_EQ(e2e::read_file(dir.file("a.csv")), source);
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.html")));
  }
}

// A file loop names the cause of each source whose banner it refuses, and goes on.
TEST(Failures, EachSourceALoopRefusesHasItsCause) {
  temp_folder dir("telvar_fail_loop");
  e2e::write_file(dir.file("a.csv"), e2e::fixture("no_banner.csv"));
  e2e::write_file(dir.file("small.csv"), "a,b,c\n1,2,3\n");
  std::filesystem::create_directories(dir.file("sub"));
  e2e::run_options options;
  options.cwd = dir.path();
  options.stdin_text = "small.csv\nsub\na.csv\n";
  options.stdin_given = true;
  const e2e::run_result run = run_telvar({"-pipe", "-dst", "out", "-csv_to_html", "-quiet"}, options);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err,
            "prob analyzing small.csv: it holds fewer than 16 bytes\n"
            "prob analyzing sub: it is a folder\n"
            "analyzing a.csv\n");
  EXPECT_TRUE(std::filesystem::exists(dir.file("out/a.html")));
}

// A source whose header rows all have fewer names than its producing tool asks for gives no
// group to any writer: that is a failure, with its cause, alone and in a loop. The documents
// stay whole, and the cleanup writer copies the header line rather than lose it. A source of
// banner lines alone, without any header row, is converted into outputs without groups.
TEST(Failures, AHeaderBelowTheToolsMinimumFailsEveryWriter) {
  temp_folder dir("telvar_fail_short_header");
  const std::string short_header = "tab\there.csv";  // the name shows escaped in the message
  const std::string short_message = "prob analyzing tab\\x09here.csv: no header row with enough columns\n";
  const std::string short_source = e2e::fixture("header_below_minimum.csv");
  e2e::write_file(dir.file(short_header), short_source);
  e2e::write_file(dir.file("banner_only.csv"), e2e::fixture("banner_only.csv"));
  e2e::write_file(dir.file("a.csv"), e2e::fixture("no_banner.csv"));
  struct writer {
    const char* name;
    std::vector<std::string> args;
    std::string dst;           // of a single conversion and of the loop
    const char* document_end;  // how the single conversion's "-dst" file ends; null: not looked at
  };
  const writer writers[] = {
      {"html", {"-csv_to_html"}, "out", "</body>\n</html>\n"},
      {"json", {"-csv_to_json"}, "out", "{\n}\n"},
      {"json, flat", {"-csv_to_json", "-flat"}, "out", nullptr},
      {"sqlite", {"-csv_to_sqlite"}, "out.db", nullptr},
      {"split", {"-split_into_files"}, "out", nullptr},
      {"cleanup", {"-align_cols"}, "out", short_source.c_str()},
  };
  for (const writer& w : writers) {
    SCOPED_TRACE(w.name);
    e2e::run_options options;
    options.cwd = dir.path();
    auto run = [&](std::vector<std::string> args) {
      std::filesystem::remove_all(dir.file(w.dst));
      args.insert(args.end(), {"-dst", w.dst, "-quiet"});
      args.insert(args.end(), w.args.begin(), w.args.end());
      return run_telvar(args, options);
    };
    const e2e::run_result failed = run({"-src", short_header});
    EXPECT_EQ(failed.status, 255);
    EXPECT_EQ(failed.err, short_message);
    if (w.document_end != nullptr) {
      const std::string document = e2e::read_file(dir.file(w.dst));
      EXPECT_TRUE(document.ends_with(w.document_end)) << document;
    }
    const e2e::run_result banner_only = run({"-src", "banner_only.csv"});
    EXPECT_EQ(banner_only.status, 0);
    EXPECT_EQ(banner_only.err, "");

    // In a loop the source counts as failed; the others are still converted.
    options.stdin_text = short_header + "\nbanner_only.csv\na.csv\n";
    options.stdin_given = true;
    const e2e::run_result loop = run({"-pipe"});
    EXPECT_EQ(loop.status, 255);
    EXPECT_EQ(loop.err, "analyzing tab\\x09here.csv\n" + short_message + "analyzing banner_only.csv\nanalyzing a.csv\n");
  }
}

// A separator that no reader could take the output apart by is refused before anything is
// written.
TEST(Failures, AnEmptyOrLineEndSeparatorIsRefused) {
  temp_folder dir("telvar_fail_separator");
  e2e::write_file(dir.file("a.csv"), e2e::fixture("no_banner.csv"));
  for (const char* option : {"-change_csv_separator", "-csv_separator"}) {
    for (const char* separator : {"", "\n", ";\r\n", "\r"}) {
      SCOPED_TRACE(std::string(option) + " of " + std::to_string(std::string(separator).size()) + " bytes");
      e2e::run_options options;
      options.cwd = dir.path();
      const e2e::run_result run = run_telvar({"-src", "a.csv", "-dst", "out.csv", option, separator, "-quiet"}, options);
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(run.err,
                "prob need a separator of one or more characters, without line ends, for -change_csv_separator, "
                "aborting\n");
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.csv")));
    }
  }
}

// A path's control characters reach the terminal in no message, as "\xhh" in every one: an
// escape sequence in a file name cannot clear the screen or hide the line before it.
TEST(Failures, PathsInMessagesShowTheirControlCharactersEscaped) {
  temp_folder dir("telvar_fail_escape");
  e2e::write_file(dir.file("a.csv"), e2e::fixture("no_banner.csv"));
  e2e::run_options options;
  options.cwd = dir.path();
  ASSERT_EQ(run_telvar({"-src", "a.csv", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, options).status, 0);
  struct row {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  const row rows[] = {
      {"missing source", {"-src", "mis\x1b[2Jsing.csv", "-csv_to_html"},
       "prob reading mis\\x1b[2Jsing.csv, aborting: No such file or directory\nprob analyzing mis\\x1b[2Jsing.csv\n"},
      {"-dst in a missing folder", {"-src", "a.csv", "-dst", "no\adir/out.html", "-csv_to_html"},
       "prob opening no\\x07dir/out.html for writing: No such file or directory\n"},
      {"-out in a missing folder", {"-src", "a.csv", "-out", "no\rdir/out.html", "-csv_to_html"},
       "prob opening file no\\x0ddir/out.html for output, aborting: No such file or directory\n"},
      {"-pipe folder under a file", {"-pipe", "-dst", "a.csv/\x1bp", "-csv_to_html"},
       "prob creating destination folder: a.csv/\\x1bp: Not a directory\n"},
      {"split files under a file", {"-src", "a.csv", "-dst", "a.csv/\x1bs", "-split_into_files"},
       "prob writing a.csv/\\x1bs/Group-1-b96a68d71edec7bc8a541f0ae13bb5af.csv: Not a directory\n"
       "prob writing rows into a.csv/\\x1bs: no data row of a.csv was written\n"},
      {"table export in a missing folder", {"-src", "case.db", "-dst", "no\x1b" "dir/x.csv", "-sqlite_to_csv", "metadata"},
       "prob accessing no\\x1b" "dir/x.csv, aborting: No such file or directory\n"},
      {"tables export under a file", {"-src", "case.db", "-dst", "a.csv/\x1bt", "-artifact_tables"},
       "prob creating destination folder: a.csv/\\x1bt\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = r.args;
    args.push_back("-quiet");
    const e2e::run_result run = run_telvar(args, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, r.message);
    // The start-up record a failed option shows on standard output holds the path too.
    for (const std::string* text : {&run.err, &run.out}) {
      EXPECT_EQ(std::find_if(text->begin(), text->end(), [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7f; }),
                text->end())
          << *text;
    }
  }
}

// "telvar -src a.csv ... >> a.csv" would read what it writes, without end.
TEST(Failures, StandardOutputOntoTheSourceIsRefused) {
  temp_folder dir("telvar_fail");
  const std::string source = e2e::fixture("no_banner.csv");
  e2e::write_file(dir.file("a.csv"), source);
  e2e::run_options options;
  options.cwd = dir.path();
  options.out = e2e::stdout_to::append_to_file;
  options.stdout_file = "a.csv";
  const e2e::run_result run = run_telvar({"-src", "a.csv", "-csv_to_html", "-quiet"}, options);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "prob analyzing a.csv: standard output is written into it\n");
  EXPECT_EQ(e2e::read_file(dir.file("a.csv")), source);
}

// A reader that goes away ends the run quietly, at the last write or in the middle.
TEST(Failures, ABrokenPipeEndsTheRunQuietly) {
  temp_folder dir("telvar_fail");
  std::string large = e2e::fixture("no_banner.csv");
  for (int row = 0; row < 20000; ++row) large += "WS-" + std::to_string(row) + ",jmarsh,2024-03-02 22:39:55,10,-\n";
  e2e::write_file(dir.file("small.csv"), e2e::fixture("registry_groups.csv"));
  e2e::write_file(dir.file("large.csv"), large);
  for (const char* source : {"small.csv", "large.csv"}) {
    SCOPED_TRACE(source);
    e2e::run_options options;
    options.cwd = dir.path();
    options.out = e2e::stdout_to::closed_pipe;
    const e2e::run_result run = run_telvar({"-src", source, "-csv_to_html", "-quiet"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
  }
}

// A file made by the library with a table of rows, over one page when rows is large.
bool make_database(const std::string& path, int rows) {
  std::string sql = "begin; create table t(id integer, note text);";
  for (int row = 0; row < rows; ++row) sql += "insert into t values(" + std::to_string(row) + ", 'a,b\r\nc');";
  sql += "commit;";
  sqlite3* db = nullptr;
  const bool ok = sqlite3_open(path.c_str(), &db) == SQLITE_OK &&
                  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_close(db);
  return ok;
}

// A source that is no text would be cut at its stray LFs into a page of garbage: it is refused
// with what it looks like, alone (nothing written) and in a loop (which goes on). Each kind
// holds comma-separated text and line ends among its bytes, as real ones do.
TEST(Failures, ASourceThatIsNoTextIsRefusedAsWhatItIs) {
  temp_folder dir("telvar_fail_binary");
  const std::string csv = "host,user\nWS1,jmarsh\nWS2,abc\n";
  std::string nul_page = "id,name\n";
  for (int row = 0; row < 200; ++row) nul_page += "row" + std::to_string(row) + "," + std::string(20, '\0') + "\n";
  struct kind {
    const char* name;
    std::string bytes;  // empty: made below
    const char* reason;
  };
  const kind kinds[] = {
      {"case.db", "", "it is an SQLite database, not text; the database readers take it"},
      {"one_page.db", "", "it is an SQLite database, not text; the database readers take it"},
      {"rows.csv.gz",
       std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\xcb\xc8\x2f\x2e\xd1\x29\x2d\x4e\x2d\xe2\x0a\x0f\x36\xd4"
                   "\xc9\xca\x4d\x2c\x2a\xce\x00\x32\x8d\x74\x12\x93\x92\xb9\x00\x06\xeb\x22\x92\x1d\x00\x00\x00",
                   47),
       "it is a gzip file, not text"},
      {"rows.zip", std::string("PK\x03\x04\x0a\0\0\0\0\0\0\0\0\0\0\0\0\0\x1d\0\0\0\x1d\0\0\0\x05\0\0\0", 30) + "x.csv" + csv,
       "it is a zip file, not text"},
      {"chart.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10\0\0\0\x10\x08\x02\0\0\0\0\0\0\0", 33) + "tEXt" + csv,
       "it is a PNG image, not text"},
      {"rows.csv.xz", std::string("\xfd" "7zXZ\0\0\x04\xe6\xd6\xb4\x46\x02\0\x21\x01", 14) + csv, "it is an xz file, not text"},
      {"rows.csv.bz2", "BZh91AY&SY" + csv, "it is a bzip2 file, not text"},
      {"rows.csv.zst", std::string("\x28\xb5\x2f\xfd\x24\x1d\xe9\0", 8) + csv, "it is a zstd file, not text"},
      {"rows.7z", std::string("7z\xbc\xaf\x27\x1c\0\x04", 8) + csv, "it is a 7z archive, not text"},
      {"photo.jpg", std::string("\xff\xd8\xff\xe0\0\x10JFIF\0\x01\x01\0\0\x01\0\x01\0\0", 20) + csv,
       "it is a JPEG image, not text"},
      {"report.pdf", "%PDF-1.4\n1 0 obj\n<< /Title (host,user) >>\nendobj\n%%EOF\n", "it is a PDF document, not text"},
      {"program", e2e::read_file("/bin/true"), "it is an ELF program, not text"},
      {"page.bin", nul_page, "it is binary data, not text"},
      {"short_page.bin", nul_page.substr(0, 1000), "it is binary data, not text"},
  };
  ASSERT_TRUE(make_database(dir.file("case.db"), 2000));
  ASSERT_TRUE(make_database(dir.file("one_page.db"), 0));
  ASSERT_GT(nul_page.size(), 4096u);
  std::string names;
  std::string loop_messages;
  for (const kind& k : kinds) {
    if (!k.bytes.empty()) e2e::write_file(dir.file(k.name), k.bytes);
    names += std::string(k.name) + "\n";
    loop_messages += "prob analyzing " + std::string(k.name) + ": " + k.reason + "\n";
  }
  e2e::write_file(dir.file("a.csv"), e2e::fixture("no_banner.csv"));
  e2e::run_options options;
  options.cwd = dir.path();
  for (const char* writer : {"-csv_to_html", "-csv_to_json"}) {
    for (const kind& k : kinds) {
      SCOPED_TRACE(std::string(k.name) + " " + writer);
      const std::string before = e2e::read_file(dir.file(k.name));
      const e2e::run_result run = run_telvar({"-src", k.name, "-dst", "out.txt", writer, "-quiet"}, options);
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(run.err, "prob analyzing " + std::string(k.name) + ": " + k.reason + "\n");
      EXPECT_FALSE(std::filesystem::exists(dir.file("out.txt")));
      EXPECT_EQ(e2e::read_file(dir.file(k.name)), before);
    }
  }
  options.stdin_text = names + "a.csv\n";
  options.stdin_given = true;
  const e2e::run_result loop = run_telvar({"-pipe", "-dst", "out", "-csv_to_html", "-quiet"}, options);
  EXPECT_EQ(loop.status, 255);
  EXPECT_EQ(loop.err, loop_messages + "analyzing a.csv\n");
  std::set<std::string> written;
  for (const auto& entry : std::filesystem::directory_iterator(dir.file("out"))) written.insert(entry.path().filename());
  EXPECT_EQ(written, std::set<std::string>{"a.html"});
}

// NULs in a few cells and cells of raw bytes, as the artifact tools write them, are text: such
// a source converts, its bytes kept, alone and in a loop; so does a UTF-16LE source with its
// mark, half of whose bytes are NUL, and a source whose first header cell opens as a signature
// does without what follows it in the format.
TEST(Failures, StrayNulsAndRawBytesInCellsAreStillText) {
  temp_folder dir("telvar_fail_not_binary");
  std::string long_source = "host,user,note\n";
  for (int row = 0; long_source.size() < 3 * 4096; ++row) long_source += "WS" + std::to_string(row) + ",jmarsh,a\0b\n"s;
  struct source {
    const char* name;
    std::string bytes;
    const char* cell;  // as the JSON document holds it
  };
  const source sources[] = {
      {"stray_nul.csv", "host,user,note\nWS1,jmarsh,a\0b\n"s, "\"a\\u0000b\""},
      {"raw_bytes.csv", "host,user,note\nWS2,abc,\x80\xff\xfe raw\n", "\"\\u20ac\\u00ff\\u00fe raw\""},
      {"nul_in_every_row.csv", long_source, "\"a\\u0000b\""},
      {"utf16.csv", wide_text("\xFF\xFE", long_source, 2, true), "\"a\\u0000b\""},
      {"pdf_named_column.csv", "%PDF-x,host\nreport-1.pdf,WS1\n", "\"report-1.pdf\""},
      {"pdf_without_minor.csv", "%PDF-1,host\nreport-2.pdf,WS1\n", "\"report-2.pdf\""},
      {"bzh_column.csv", "BZhost,user\nWS-BZ,jmarsh\n", "\"WS-BZ\""},
      {"bzh0_column.csv", "BZh0,user\nWS-BZ0,jmarsh\n", "\"WS-BZ0\""},
      {"seven_column.csv", "7z,name\nWS-7Z,x\n", "\"WS-7Z\""},
  };
  e2e::run_options options;
  options.cwd = dir.path();
  std::string names;
  std::string analyzed;
  for (const source& s : sources) {
    SCOPED_TRACE(s.name);
    e2e::write_file(dir.file(s.name), s.bytes);
    names += std::string(s.name) + "\n";
    analyzed += "analyzing " + std::string(s.name) + "\n";
    const e2e::run_result run = run_telvar({"-src", s.name, "-csv_to_json", "-quiet"}, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find(s.cell), std::string::npos) << run.out;
  }
  options.stdin_text = names;
  options.stdin_given = true;
  const e2e::run_result loop = run_telvar({"-pipe", "-dst", "out", "-csv_to_json", "-quiet"}, options);
  EXPECT_EQ(loop.status, 0);
  EXPECT_EQ(loop.err, analyzed);
  for (const char* output : {"stray_nul.json", "raw_bytes.json", "nul_in_every_row.json", "utf16.json"}) {
    EXPECT_TRUE(std::filesystem::exists(dir.file("out/" + std::string(output)))) << output;
  }
}

// A refused run leaves the folder as it found it: refused for its options after "-diags" and
// "-out" were read, or because every source was refused, it makes no log, database or results
// file, and every file that was there before stays byte for byte (a "-diags" log is not even
// emptied). A database that rows of an accepted source went into stays, whatever became of the
// other sources.
TEST(Failures, ARefusedRunLeavesNothingBehind) {
  temp_folder dir("telvar_fail_refused_run");
  e2e::write_file(dir.file("a.csv"), e2e::fixture("no_banner.csv"));
  e2e::write_file(dir.file("bin.csv"), e2e::read_file("/bin/true"));
  std::filesystem::create_directory(dir.file("fold"));
  e2e::run_options options;
  options.cwd = dir.path();
  // The files a case finds there before it runs, when it asks for them.
  ASSERT_EQ(run_telvar({"-src", "a.csv", "-dst", "kept.db", "-csv_to_sqlite", "-quiet"}, options).status, 0);
  const std::string database = e2e::read_file(dir.file("kept.db"));
  std::filesystem::remove(dir.file("kept.db"));
  const std::vector<std::pair<std::string, std::string>> there_before = {
      {"d.log", "->an earlier run's log\n"}, {"o.txt", "earlier results\n"},
      {"o.json", "[{\"earlier\": 1}]\n"}, {"case.db", database}};
  struct refused_case {
    const char* name;
    std::vector<std::string> args;
    const char* names;  // standard input
    bool files_there;   // the files of there_before stand in the folder before the run
  };
  const refused_case cases[] = {
      {"options refused after -diags and -out", {"-pipe", "-csv_to_json", "-diags", "d.log", "-out", "o.txt"}, "", false},
      {"options refused, their log and results there before", {"-pipe", "-csv_to_json", "-diags", "d.log", "-out", "o.txt"}, "", true},
      {"-csv_to_sqlite without -dst, with -diags", {"-src", "a.csv", "-csv_to_sqlite", "-diags", "d.log"}, "", false},
      {"database, its source binary", {"-src", "bin.csv", "-dst", "case.db", "-csv_to_sqlite"}, "", false},
      {"database, its source missing", {"-src", "missing.csv", "-dst", "case.db", "-csv_to_sqlite"}, "", false},
      {"database, its source a folder", {"-src", "fold", "-dst", "case.db", "-csv_to_sqlite"}, "", false},
      {"database under -pipe, every source refused", {"-pipe", "-dst", "case.db", "-csv_to_sqlite"}, "bin.csv\nmissing.csv\nfold\n", false},
      {"database there before", {"-src", "bin.csv", "-dst", "case.db", "-csv_to_sqlite"}, "", true},
      {"database there before, under -pipe", {"-pipe", "-dst", "case.db", "-csv_to_sqlite"}, "bin.csv\nmissing.csv\n", true},
      {"results file", {"-src", "bin.csv", "-csv_to_json", "-out", "o.json"}, "", false},
      {"results file under -append", {"-src", "missing.csv", "-csv_to_json", "-out", "o.json", "-append"}, "", false},
      {"results file there before", {"-src", "bin.csv", "-csv_to_json", "-out", "o.json"}, "", true},
  };
  for (const refused_case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& [name, content] : there_before) {
      if (c.files_there) e2e::write_file(dir.file(name), content);
      else std::filesystem::remove(dir.file(name));
    }
    const std::map<std::string, std::string> before = e2e::tree_in(dir.path());
    options.stdin_text = c.names;
    options.stdin_given = true;
    std::vector<std::string> args = c.args;
    args.push_back("-quiet");
    const e2e::run_result run = run_telvar(args, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_NE(run.err, "");
    EXPECT_EQ(e2e::tree_in(dir.path()), before);
  }
  // One source accepted among refused ones: its rows stay in the database the run made.
  std::filesystem::remove(dir.file("case.db"));
  options.stdin_text = "bin.csv\na.csv\nmissing.csv\n";
  const e2e::run_result mixed = run_telvar({"-pipe", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, options);
  EXPECT_EQ(mixed.status, 255);
  ASSERT_TRUE(std::filesystem::exists(dir.file("case.db")));
  EXPECT_EQ(db_rows(dir.file("case.db"), "select count(*) from metadata;"), std::vector<std::string>{"1"});
}

// A "-diags" log on a FIFO would hold the run until a reader came, and then hand the log to it;
// on a socket it would be lost without a word. Either is refused before any output is opened,
// reader or not, and stays as it was.
TEST(Failures, ADiagsLogOnAFifoOrSocketIsRefusedBeforeAnyOutput) {
  temp_folder dir("telvar_fail_diags");
  e2e::write_file(dir.file("a.csv"), e2e::fixture("no_banner.csv"));
  ASSERT_EQ(mkfifo(dir.file("log.fifo").c_str(), 0600), 0);
  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = dir.file("log.sock");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  socket_path.copy(address.sun_path, socket_path.size());
  ASSERT_EQ(bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listener, 1), 0);
  struct output {
    const char* name;
    std::vector<std::string> args;
    const char* made;  // what the run would have made
  };
  const output outputs[] = {
      {"single document", {"-src", "a.csv", "-dst", "out.html", "-csv_to_html"}, "out.html"},
      {"database", {"-src", "a.csv", "-dst", "out.db", "-csv_to_sqlite"}, "out.db"},
      {"loop", {"-pipe", "-dst", "out", "-csv_to_json"}, "out"},
      {"results file", {"-src", "a.csv", "-out", "results.txt", "-csv_to_json"}, "results.txt"},
  };
  struct log_case {
    const char* name;
    const char* log;
    bool reader;  // a reader holds the FIFO open during the run
    const char* reason;
  };
  const log_case logs[] = {
      {"FIFO without a reader", "log.fifo", false, "it is a FIFO"},
      {"FIFO with a reader", "log.fifo", true, "it is a FIFO"},
      {"socket", "log.sock", false, "it is a socket"},
  };
  for (const log_case& l : logs) {
    for (const output& o : outputs) {
      SCOPED_TRACE(std::string(l.name) + ", " + o.name);
      const int reader = l.reader ? open(dir.file(l.log).c_str(), O_RDONLY | O_NONBLOCK) : -1;
      e2e::run_options options;
      options.cwd = dir.path();
      options.stdin_text = "a.csv\n";
      options.stdin_given = true;
      std::vector<std::string> args = o.args;
      args.insert(args.end(), {"-diags", l.log, "-quiet"});
      const e2e::run_result run = e2e::run_with_deadline(args, options);
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(run.err, "prob opening -diags log " + std::string(l.log) + ", aborting: " + l.reason + "\n");
      EXPECT_FALSE(std::filesystem::exists(dir.file(o.made)));
      if (reader >= 0) {
        char got = 0;
        EXPECT_LE(read(reader, &got, 1), 0);
        close(reader);
      }
    }
  }
  close(listener);
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("log.fifo")));
  EXPECT_TRUE(std::filesystem::is_socket(dir.file("log.sock")));
}

// A source in a wide encoding other than UTF-16LE with its mark would be read byte by byte,
// every character with NULs: every writer refuses it, saying why, and writes nothing. NUL
// bytes in the cells of a UTF-8 source are text and converted.
TEST(Failures, AWideSourceIsRefusedByEveryWriter) {
  temp_folder dir("telvar_fail_wide");
  const std::string text = "host,user,result\r\nWS1,jmarsh,ok\r\nWS2,abc,fail\r\n";
  auto wide = [&text](const std::string& mark, std::size_t unit, bool little) {
    return wide_text(mark, text, unit, little);
  };
  struct source {
    const char* name;
    std::string bytes;
    const char* encoding;  // null: converted
  };
  const source sources[] = {
      {"be.csv", wide("\xFE\xFF", 2, false), "UTF-16BE"},
      {"le32.csv", wide(std::string("\xFF\xFE\0\0", 4), 4, true), "UTF-32LE"},
      {"be32.csv", wide(std::string("\0\0\xFE\xFF", 4), 4, false), "UTF-32BE"},
      {"le_unmarked.csv", wide("", 2, true), "UTF-16LE without a byte-order mark"},
      {"be_unmarked.csv", wide("", 2, false), "UTF-16BE without a byte-order mark"},
      {"nul_cells.csv", text + std::string("WS3,a\0b,\0\0\r\n", 13), nullptr},
  };
  const std::vector<std::vector<std::string>> writers = {
      {"-csv_to_html"}, {"-csv_to_json"}, {"-csv_to_json", "-flat"}, {"-csv_to_sqlite"}, {"-split_into_files"},
      {"-no_whitespace"}};
  for (const source& s : sources) {
    e2e::write_file(dir.file(s.name), s.bytes);
    for (const std::vector<std::string>& writer : writers) {
      SCOPED_TRACE(std::string(s.name) + " " + writer[0] + (writer.size() > 1 ? " -flat" : ""));
      std::filesystem::remove_all(dir.file("out"));
      std::vector<std::string> args = {"-src", s.name, "-dst", "out", "-quiet"};
      args.insert(args.end(), writer.begin(), writer.end());
      e2e::run_options options;
      options.cwd = dir.path();
      const e2e::run_result run = run_telvar(args, options);
      if (s.encoding == nullptr) {
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        continue;
      }
      EXPECT_EQ(run.status, 255);
      EXPECT_EQ(run.err, "prob reading " + std::string(s.name) + ": its text is " + s.encoding +
                             "; only UTF-8 and UTF-16LE with its byte-order mark are read\nprob analyzing " +
                             s.name + "\n");
      // The database is opened before any source is read, as for a source that is missing.
      if (writer[0] != "-csv_to_sqlite") {
        EXPECT_FALSE(std::filesystem::exists(dir.file("out")));
      }
      EXPECT_EQ(e2e::read_file(dir.file(s.name)), s.bytes);
    }
  }
}

}  // namespace
