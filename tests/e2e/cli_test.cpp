// The command line as a user meets it: the usage text and the refusals of the option parser.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/folder_watch.h"
#include "tests/e2e/telvar_process.h"
#include "tests/sqlite_store/db_rows.h"

namespace {

using e2e::run_telvar;

// Each row is a way to ask for help, or no argument at all. Every one must print the usage on
// standard error, leave standard output empty and end with status 0. "-h" wins even among "-src"
// and an action, and "-HELP" shows that the help word is matched without regard to case.
TEST(Usage, HelpOrNoArgumentsPrintTheUsageOnStandardErrorAndSucceed) {
  struct row {
    const char* name;
    std::vector<std::string> args;
  };
  const row rows[] = {
      {"no argument", {}},
      {"-h among other options", {"-src", "a.csv", "-h", "-csv_to_html"}},
      {"-HELP in capitals", {"-HELP"}},
      {"/?", {"/?"}},
      {"--help", {"--help"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // No run_options are given, so the run gets no working folder and no standard input from the
    // test. Help needs neither.
    const e2e::run_result run = run_telvar(r.args);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "");
    // The captured standard error is compared with the expected file usage.txt. Other tests reach
    // the same text through fixture("expected/usage.txt") so they can put a message in front of
    // it.
    e2e::expect_matches_file(run.err, "usage.txt");
  }
}

// The missing "-src" is named before the usage, with or without a "-dst".
TEST(Usage, AnActionWithoutASourceNamesTheMissingSrcBeforeTheUsageAndFails) {
  // A fresh folder as the working folder, so tree_in can show that the refused run made nothing
  // there, not even the "-dst" file r.html.
  temp_folder dir("telvar_usage");
  e2e::run_options options;
  options.cwd = dir.path();
  // Two command lines: one without "-dst" and one with it. SCOPED_TRACE(args[0]) tells them apart
  // by their first word, "-csv_to_html" or "-dst".
  for (const std::vector<std::string>& args : {std::vector<std::string>{"-csv_to_html", "-quiet"},
                                               std::vector<std::string>{"-dst", "r.html", "-csv_to_html"}}) {
    SCOPED_TRACE(args[0]);
    const e2e::run_result run = run_telvar(args, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    // The complaint comes first, then the whole usage text, both on standard error, with status
    // 255.
    EXPECT_EQ(run.err, "Need to provide -src <src file> option\n" + e2e::fixture("expected/usage.txt"));
    EXPECT_TRUE(e2e::tree_in(dir.path()).empty());
  }
}

// A source given without "-src" is not taken: the word is named before the usage, not the
// value of an option left in place.
TEST(Usage, ASourceWithoutSrcIsNamedBeforeTheUsage) {
  // Each row gives "d.csv" as a word with no "-src" in front of it.
  struct row {
    const char* name;
    std::vector<std::string> args;
  };
  // In the second row "1:2" is used up as the value of "-pair_fields". So "d.csv" is the loose
  // word, and the message names it and not "1:2".
  const row rows[] = {
      {"the source alone", {"d.csv", "-dst", "o.html", "-csv_to_html", "-quiet"}},
      {"after an option left with its value", {"-csv_to_html", "-pair_fields", "1:2", "d.csv", "-quiet"}},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const e2e::run_result run = run_telvar(r.args);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "prob no -src given: d.csv is taken as the source only after -src\n" +
                           e2e::fixture("expected/usage.txt"));
  }
}

// An option telvar does not know is ignored, outputs and status those of a run without it,
// but named; values of known options and known options that the action does not use are not.
TEST(UnknownOptions, EachIsNamedAndTheRunGoesOn) {
  // One run without any mistake is the reference. Every row below must produce its standard output
  // byte for byte.
  temp_folder dir("telvar_unknown_options");
  e2e::write_file(dir.file("a.csv"), e2e::fixture("no_banner.csv"));
  e2e::run_options options;
  options.cwd = dir.path();
  // The ASSERTs stop the test when the reference itself fails or complains, since each row is
  // judged against it.
  const e2e::run_result reference = run_telvar({"-src", "a.csv", "-csv_to_json", "-quiet"}, options);
  ASSERT_EQ(reference.status, 0);
  ASSERT_EQ(reference.err, "");
  struct row {
    const char* name;
    std::vector<std::string> args;
    const char* err;
  };
  // In the third row "-box" and "-x" are the values of "-hostname" and "-username", so no
  // complaint is expected. In the last row "-raw" and "-align_cols" are known options that pass
  // silently. "-csv_to_json" is taken over "-csv_to_html" even though it comes first, and only the
  // dropped action is named.
  const row rows[] = {
      {"a misspelt flag", {"-src", "a.csv", "-csv_to_json", "-flatt", "-quiet"},
       "ignoring -flatt: telvar has no such option\n"},
      {"two, in their order", {"-Verbos", "-src", "a.csv", "-csv_to_json", "-quiet", "-esc_paths"},
       "ignoring -Verbos: telvar has no such option\nignoring -esc_paths: telvar has no such option\n"},
      {"values that look like options",
       {"-src", "a.csv", "-hostname", "-box", "-csv_to_json", "-username", "-x", "-quiet"}, ""},
      {"known options the action does not use, and a second action, which is named",
       {"-src", "a.csv", "-csv_to_json", "-raw", "-align_cols", "-csv_to_html", "-quiet"},
       "note: -csv_to_html is ignored: one action a run, and -csv_to_json is taken\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    const e2e::run_result run = run_telvar(r.args, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, r.err);
    // The comparison sits inside EXPECT_TRUE, so a mismatch reports the failed expression without
    // printing both outputs.
    EXPECT_TRUE(run.out == reference.out);
  }
}

// A refused run prints the parser's message on standard error and the start-up record on
// standard output, and nothing else happens: no folder or file appears or changes.
TEST(Refusals, EachRefusalHasItsMessageTheStartupRecordAndStatus255) {
  // Each file prepared here feeds a refusal. "plain_file" is a file, so "plain_file/out" fails
  // with "Not a directory". "notes.txt" is text where a database is expected. "folder" is a
  // directory where a file is expected.
  temp_folder dir("telvar_refusals");
  e2e::write_file(dir.file("a.csv"), e2e::fixture("no_banner.csv"));
  e2e::write_file(dir.file("plain_file"), "x");
  e2e::write_file(dir.file("notes.txt"), "case notes, not a database\n");
  std::filesystem::create_directory(dir.file("folder"));
  e2e::run_options in_dir;
  in_dir.cwd = dir.path();
  // A real database, case.db, is built first, so the "-artifact_tables" row is refused for its
  // missing "-dst" and not for its source.
  ASSERT_EQ(run_telvar({"-src", "a.csv", "-dst", "case.db", "-csv_to_sqlite", "-quiet"}, in_dir).status, 0);
  struct row {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  // The "--version" and two-dash rows show that no option starts with "--". Each such word is
  // named as unknown, and then the missing "-src" refuses the run. When "-pipe" and "-enumdir"
  // both lack "-dst", the "-pipe" message is the one printed.
  const row rows[] = {
      {"-artifact_tables without -dst", {"-src", "case.db", "-artifact_tables"}, "Need [-dst <dir>] option\n"},
      {"options written with two dashes", {"--src", "a.csv", "--dst", "d.html", "--csv_to_html"},
       "ignoring --src: telvar has no such option\nignoring --dst: telvar has no such option\n"
       "ignoring --csv_to_html: telvar has no such option\nNeed to provide -src <src file> option\n"},
      {"--version", {"--version"}, "ignoring --version: telvar has no such option\nNeed to provide -src <src file> option\n"},
      {"-enumdir with an empty folder name", {"-enumdir", "", "-dst", "out", "-csv_to_html"},
       "prob reading folder: -enumdir names none\n"},
      {"-enumdir with a folder that does not exist", {"-enumdir", "nodir", "-dst", "out", "-csv_to_html"},
       "prob reading folder nodir: No such file or directory\n"},
      {"-enumdir with a -dst folder that cannot be made", {"-enumdir", ".", "-csv_to_html", "-dst", "plain_file/out"},
       "prob creating destination folder: plain_file/out: Not a directory\n"},
      {"-csv_to_sqlite without -dst", {"-src", "a.csv", "-csv_to_sqlite"},
       "need to provide -dst <dst file> option\n"},
      {"-split_into_files without -dst", {"-src", "a.csv", "-split_into_files"},
       "need to provide -dst <dst file> with this option\n"},
      {"-pipe without -dst", {"-pipe", "-csv_to_html"}, "need to provide -dst <dst file> with -pipe option\n"},
      {"-enumdir without -dst", {"-enumdir", ".", "-csv_to_html"},
       "need to provide -dst <dst file> with -enumdir option\n"},
      {"-pipe and -enumdir without -dst", {"-enumdir", ".", "-pipe", "-csv_to_html"},
       "need to provide -dst <dst file> with -pipe option\n"},
      {"-pipe with a -dst folder that cannot be made", {"-pipe", "-csv_to_html", "-dst", "plain_file/out"},
       "prob creating destination folder: plain_file/out: Not a directory\n"},
      {"-sqlite_to_csv under -pipe", {"-src", "a.csv", "-sqlite_to_csv", "t", "-pipe", "-dst", "out"},
       "Use [-src <file>] option\n"},
      {"-pipe with an empty separator", {"-pipe", "-dst", "out", "-csv_to_html", "-change_csv_separator", ""},
       "prob need a separator of one or more characters, without line ends, for -change_csv_separator, "
       "aborting\n"},
      {"-sqlite_to_csv without -dst", {"-src", "a.csv", "-sqlite_to_csv", "t"}, "Need [-dst <dir>] option\n"},
      {"-sqlite_to_csv with a missing database", {"-src", "missing.db", "-sqlite_to_csv", "t", "-dst", "out"},
       "prob reading missing.db, aborting: No such file or directory\n"},
      {"-sqlite_to_csv without -src", {"-sqlite_to_csv", "t", "-dst", "out"},
       "Need to provide -src <src file> option\n"},
      {"-sqlite_to_csv without -src under -pipe", {"-sqlite_to_csv", "t", "-pipe", "-dst", "out"},
       "Use [-src <file>] option\n"},
      {"no source", {"-dst", "out.html"}, "Need to provide -src <src file> option\n"},
      {"a source but no action", {"-src", "a.csv", "-dst", "out.html"}, "Need to specify an action\n"},
      {"a mistyped action", {"-src", "a.csv", "-csv_to_htm"}, "Need to specify an action (-csv_to_htm is not one)\n"},
      {"an action's last word alone", {"-src", "a.csv", "-flatt", "-JSON"},
       "Need to specify an action (-JSON is not one)\n"},
      {"an unknown option that is no action", {"-src", "a.csv", "-flatt"}, "Need to specify an action\n"},
      {"-sqlite_to_csv last, without a table name", {"-src", "a.csv", "-sqlite_to_csv"},
       "prob missing value for -sqlite_to_csv, aborting\n"},
      {"results file in a missing folder", {"-src", "a.csv", "-csv_to_html", "-out", "nodir/r.html"},
       "prob opening file nodir/r.html for output, aborting: No such file or directory\n"},
      {"results file that is a folder", {"-src", "a.csv", "-csv_to_html", "-out", "."},
       "prob opening file . for output, aborting: Is a directory\n"},
      {"a database to write that is no database", {"-src", "a.csv", "-dst", "notes.txt", "-csv_to_sqlite"},
       "Issue with initializing SQLite, aborting: file is not a database\n"},
      {"a database to write that is a folder", {"-src", "a.csv", "-dst", "folder", "-csv_to_sqlite"},
       "Issue with initializing SQLite, aborting: unable to open database file (Is a directory)\n"},
      {"a database to read that is missing", {"-src", "missing.db", "-metadata_records"},
       "Issue opening db for read, aborting: No such file or directory\n"},
      {"a database to read that is a folder", {"-src", "folder", "-ref_records"},
       "Issue opening db for read, aborting: Is a directory\n"},
      {"a database to read that is no database", {"-src", "notes.txt", "-metadata_records"},
       "Issue opening db for read, aborting: file is not a database\n"},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    e2e::run_options options;
    options.cwd = dir.path();
    // The snapshot is taken again before each row. A change left by one row can therefore never be
    // blamed on the next.
    const std::map<std::string, std::string> before = e2e::tree_in(dir.path());
    const e2e::run_result run = run_telvar(r.args, options);
    EXPECT_EQ(run.status, 255);
    EXPECT_EQ(run.err, r.message);
    // Whatever tree_in records of the folder must be exactly as before the run: the refusal
    // created, removed and altered nothing.
    EXPECT_EQ(e2e::tree_in(dir.path()), before);
    // The command line expected in the start-up record is rebuilt as the binary followed by each
    // argument after one space. An empty argument keeps its space, so {"-enumdir", "", "-dst",
    // "out"} gives "… -enumdir  -dst out" with two spaces.
    std::string command = std::string(TELVAR_BINARY);
    bool piped = false;
    for (const std::string& arg : r.args) {
      command += " " + arg;
      piped = piped || arg == "-pipe";
    }
    // A run with "-pipe" reads its file names from standard input, and its record shows that by
    // putting "<filelist> ... | " before the command.
    if (piped) command = "<filelist> ... | " + command;
    // mask_run_line puts "<masked>" where the run start time stands, so the four lines (title,
    // start, quoted command, blank) compare the same on every run.
    EXPECT_EQ(e2e::mask_run_line(run.out),
              "telvar - ver: 0.43; (c) Quazel LLC\nrun start: <masked>\n\"command: " + command + "\"\n\n");
  }
}

// One rule for the start-up record (title, time, host, command line) on standard output: a run
// refused before it reads any source prints it, whether its options are refused or what they name
// cannot be set up (the "-dst" or "-enumdir" folder of a file loop, the database to write or to
// read); a run that prints the usage prints none, and so does a run that fails at a source or at
// an output file once it went ahead.
TEST(StartupRecord, PrintedForARunRefusedBeforeItReadsASource) {
  // Each row is refused with status 255. "record" says whether the refusal comes early enough for
  // the start-up record to have been printed.
  temp_folder dir("telvar_startup_record");
  e2e::write_file(dir.file("a.csv"), e2e::fixture("no_banner.csv"));
  e2e::write_file(dir.file("notes.txt"), "case notes, not a database\n");
  e2e::write_file(dir.file("plain_file"), "x");
  // 600 NUL bytes make a source that is refused as binary while it is read. That is after setup,
  // so no record is expected.
  e2e::write_file(dir.file("binary.csv"), std::string(600, '\0'));
  e2e::run_options options;
  options.cwd = dir.path();
  // trig.db is first built by telvar itself. exec_outside then adds a trigger to it without
  // telvar, and must return an empty string. The "holds triggers" row checks that writing into
  // such a database is refused at setup.
  ASSERT_EQ(run_telvar({"-src", "a.csv", "-dst", "trig.db", "-csv_to_sqlite", "-quiet"}, options).status, 0);
  ASSERT_EQ(exec_outside(dir.file("trig.db"), "create trigger t1 after insert on metadata begin select 1; end;"), "");
  struct row {
    const char* name;
    std::vector<std::string> args;
    bool record;
  };
  const row rows[] = {
      {"a source without an action", {"-src", "a.csv", "-dst", "o.html"}, true},
      {"no source and no action", {"-dst", "o.html"}, true},
      {"options written with two dashes", {"--src", "a.csv", "--csv_to_html"}, true},
      {"a database to write that is a text file", {"-src", "a.csv", "-dst", "notes.txt", "-csv_to_sqlite"}, true},
      {"a database to write that holds triggers", {"-src", "a.csv", "-dst", "trig.db", "-csv_to_sqlite"}, true},
      {"a database to read that is missing", {"-src", "missing.db", "-ref_records"}, true},
      {"a -pipe folder that cannot be made", {"-pipe", "-dst", "plain_file/out", "-csv_to_html"}, true},
      {"an -enumdir folder that does not exist", {"-enumdir", "nodir", "-dst", "out", "-csv_to_html"}, true},
      {"an -enumdir -dst folder that cannot be made", {"-enumdir", ".", "-dst", "plain_file/out", "-csv_to_html"}, true},
      {"an action without -src: the usage", {"-csv_to_html", "-dst", "o.html"}, false},
      {"a source that is missing", {"-src", "missing.csv", "-dst", "o.html", "-csv_to_html"}, false},
      {"a source that is binary", {"-src", "binary.csv", "-dst", "o.html", "-csv_to_html"}, false},
      {"an output that cannot be made", {"-src", "a.csv", "-dst", "nodir/o.html", "-csv_to_html"}, false},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    std::vector<std::string> args = r.args;
    // "-quiet" is added to every row, so the only differences between rows are the options in the
    // table.
    args.push_back("-quiet");
    const e2e::run_result run = run_telvar(args, options);
    EXPECT_EQ(run.status, 255);
    // Every row must say something on standard error, whether or not the record appears.
    EXPECT_NE(run.err, "");
    if (r.record) {
      // rfind with position 0 is a starts-with test. Only the title and the masked start line are
      // checked, because the command line differs from row to row.
      EXPECT_EQ(e2e::mask_run_line(run.out).rfind("telvar - ver: 0.43; (c) Quazel LLC\nrun start: <masked>\n", 0), 0u)
          << run.out;
    } else {
      // The usage, a missing or binary source and an output that cannot be made all leave standard
      // output empty.
      EXPECT_EQ(run.out, "");
    }
  }
}

// The mistakes a user makes in the options: each is named. A value option left without its
// value, or whose file name is one of telvar's options, refuses the run (nothing is written);
// what the run leaves aside (a second action, a second "-src" or "-dst", a loose word) is
// named and the run writes what it writes without the mistake.
TEST(OptionMistakes, EachIsNamedAndARefusalWritesNothing) {
  temp_folder dir("telvar_option_mistakes");
  // The bundled sample is given by its full path, so it can be read from inside the fresh "run"
  // and "reference" folders.
  const std::string sample = e2e::samples_dir + "/dorvel_software.csv";
  struct row {
    const char* name;
    std::vector<std::string> args;  // "S" stands for the bundled sample
    int status;
    const char* err;
    const char* written;                 // the file the run writes, null when none
    std::vector<std::string> reference;  // the same run without the mistake, writing the same file
  };
  // The first two rows show that the action taken does not follow the order of the command line.
  // "-csv_to_json" beats "-csv_to_html", and "-csv_to_html" beats "-split_into_files", whichever
  // comes first. The "-report.html" row is its own reference, so it only checks that such a file
  // is written and is not empty.
  const row rows[] = {
      {"two actions: the first in the order of actions is taken",
       {"-src", "S", "-dst", "t.html", "-csv_to_html", "-csv_to_json"}, 0,
       "note: -csv_to_html is ignored: one action a run, and -csv_to_json is taken\n", "t.html",
       {"-src", "S", "-dst", "t.html", "-csv_to_json"}},
      {"two actions, the taken one given last",
       {"-src", "S", "-dst", "t.html", "-split_into_files", "-csv_to_html"}, 0,
       "note: -split_into_files is ignored: one action a run, and -csv_to_html is taken\n", "t.html",
       {"-src", "S", "-dst", "t.html", "-csv_to_html"}},
      {"-dst last", {"-src", "S", "-csv_to_html", "-dst"}, 255, "prob missing value for -dst, aborting\n", nullptr, {}},
      {"-dst last with an action that needs it", {"-src", "S", "-csv_to_sqlite", "-dst"}, 255,
       "prob missing value for -dst, aborting\n", nullptr, {}},
      {"-src last", {"-csv_to_html", "-dst", "r.html", "-src"}, 255, "prob missing value for -src, aborting\n", nullptr, {}},
      {"-diags last, after one with its value", {"-src", "S", "-csv_to_html", "-diags", "d.log", "-l2", "-diags"}, 255,
       "prob missing value for -diags, aborting\n", nullptr, {}},
      {"-pair_fields last", {"-src", "S", "-csv_to_html", "-pair_fields"}, 255,
       "prob missing value for -pair_fields, aborting\n", nullptr, {}},
      {"-change_csv_separator last", {"-src", "S", "-csv_to_html", "-change_csv_separator"}, 255,
       "prob missing value for -change_csv_separator, aborting\n", nullptr, {}},
      {"-change_csv_separator whose value was the action", {"-src", "S", "-change_csv_separator", "-csv_to_html"},
       255, "prob missing value for -change_csv_separator, aborting\n", nullptr, {}},
      {"-dst whose value is the action", {"-src", "S", "-dst", "-csv_to_html"}, 255,
       "prob -dst took -csv_to_html as its value; give -dst a file name\n", nullptr, {}},
      {"-dst whose value is another option", {"-src", "S", "-csv_to_json", "-dst", "-flat"}, 255,
       "prob -dst took -flat as its value; give -dst a file name\n", nullptr, {}},
      {"-src whose value is the action", {"-src", "-csv_to_html"}, 255,
       "prob -src took -csv_to_html as its value; give -src a file name\n", nullptr, {}},
      {"a file name that only begins with '-' is a file name", {"-src", "S", "-dst", "-report.html", "-csv_to_html"},
       0, "", "-report.html", {"-src", "S", "-dst", "-report.html", "-csv_to_html"}},
      {"a second -src", {"-src", "S", "-src", "other.csv", "-dst", "o.json", "-csv_to_json"}, 0,
       "ignoring other.csv: telvar takes one -src\n", "o.json", {"-src", "S", "-dst", "o.json", "-csv_to_json"}},
      {"a second -dst", {"-src", "S", "-dst", "a.html", "-dst", "b.html", "-csv_to_html"}, 0,
       "ignoring b.html: telvar takes one -dst\n", "a.html", {"-src", "S", "-dst", "a.html", "-csv_to_html"}},
      {"a word after the options", {"-src", "S", "-dst", "o.json", "-csv_to_json", "extra.txt"}, 0,
       "ignoring extra.txt: it follows no option\n", "o.json", {"-src", "S", "-dst", "o.json", "-csv_to_json"}},
  };
  // The lambda takes the arguments by value and replaces each "S" with the sample path, so the
  // table rows are never changed.
  const auto with_sample = [&](std::vector<std::string> args) {
    for (std::string& arg : args)
      if (arg == "S") arg = sample;
    return args;
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    // Both folders are removed and made again for each row. The single file counted in "left" is
    // then this row's only.
    std::filesystem::remove_all(dir.file("run"));
    std::filesystem::remove_all(dir.file("reference"));
    std::filesystem::create_directory(dir.file("run"));
    std::filesystem::create_directory(dir.file("reference"));
    e2e::run_options options;
    options.cwd = dir.file("run");
    const e2e::run_result run = run_telvar(with_sample(r.args), options);
    EXPECT_EQ(run.status, r.status);
    EXPECT_EQ(run.err, r.err);
    const std::map<std::string, std::string> left = e2e::tree_in(dir.file("run"));
    if (r.written == nullptr) {
      // gtest evaluates what is streamed after a failed expectation only, so left.begin() is read
      // only when the folder is not empty.
      EXPECT_TRUE(left.empty()) << left.begin()->first;
      // A refused row still has to have printed the start-up record, checked as a prefix of
      // standard output.
      EXPECT_EQ(run.out.rfind("telvar - ver: 0.43", 0), 0u) << "the start-up record";
      continue;
    }
    // A run that goes ahead despite its mistake must leave exactly one file, the one the row
    // names.
    EXPECT_EQ(left.size(), 1u) << "only " << r.written;
    options.cwd = dir.file("reference");
    // The run without the mistake writes into "reference". The two files must then match byte for
    // byte, and the written one must not be empty.
    const e2e::run_result reference = run_telvar(with_sample(r.reference), options);
    ASSERT_EQ(reference.status, 0);
    ASSERT_EQ(reference.err, "");
    const std::string written = e2e::read_file(dir.file(std::string("run/") + r.written));
    EXPECT_FALSE(written.empty());
    EXPECT_TRUE(written == e2e::read_file(dir.file(std::string("reference/") + r.written)));
  }
}

// The results file is emptied only when the run goes ahead.
TEST(Refusals, ARefusedRunLeavesTheResultsFileAlone) {
  // results.html holds earlier content. With no action given, the run is refused, and that content
  // must survive unchanged.
  temp_folder dir("telvar_refusals");
  e2e::write_file(dir.file("a.csv"), e2e::fixture("no_banner.csv"));
  e2e::write_file(dir.file("results.html"), "earlier results\n");
  e2e::run_options options;
  options.cwd = dir.path();
  const e2e::run_result run = run_telvar({"-src", "a.csv", "-out", "results.html"}, options);
  EXPECT_EQ(run.status, 255);
  EXPECT_EQ(run.err, "Need to specify an action\n");
  EXPECT_EQ(e2e::read_file(dir.file("results.html")), "earlier results\n");
}

// The status line rewrites itself with terminal control sequences: it is written when
// standard error is a terminal, never into a file or a pipe, where the messages stand alone.
TEST(StatusLine, ShownOnATerminalOnly) {
  // The same file list runs three times, with standard error sent to a file, a pipe and a
  // terminal. Only the terminal may receive the status line.
  temp_folder dir("telvar_status_line");
  // Rows are added until the source reaches at least 3u << 20 = 3,145,728 bytes. Each row starts
  // with the text's size at that moment as its id, followed by "analyst" and 90 'n's.
  std::string rows = "id,user,note\n";
  while (rows.size() < (3u << 20)) rows += std::to_string(rows.size()) + ",analyst," + std::string(90, 'n') + "\n";
  e2e::write_file(dir.file("big.csv"), rows);
  // The messages come in the order of the list. missing.csv gets its read failure and its analysis
  // failure, then big.csv its "analyzing" line.
  const std::string messages =
      "prob reading missing.csv, aborting: No such file or directory\nprob analyzing missing.csv\nanalyzing big.csv\n";
  struct row {
    const char* name;
    e2e::stderr_to err;
  };
  const row cases[] = {{"file", e2e::stderr_to::file}, {"pipe", e2e::stderr_to::pipe}, {"terminal", e2e::stderr_to::terminal}};
  for (const row& r : cases) {
    SCOPED_TRACE(r.name);
    e2e::run_options options;
    options.cwd = dir.path();
    options.stdin_text = "missing.csv\nbig.csv\n";
    options.stdin_given = true;
    options.err = r.err;
    const e2e::run_result run = run_telvar({"-pipe", "-dst", "out", "-csv_to_html"}, options);
    // One failed source sets status 255 for the whole piped run, even though big.csv is still
    // analyzed.
    EXPECT_EQ(run.status, 255) << "missing.csv failed";
    // In a file or a pipe, standard error must be exactly the three messages, with no control
    // sequence or percentage mixed in.
    if (r.err != e2e::stderr_to::terminal) {
      EXPECT_EQ(run.err, messages);
      continue;
    }
    // On the terminal the status line has to show up: its control sequence and its "percent done"
    // text.
    EXPECT_NE(run.err.find("\x1b[2K"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("percent done"), std::string::npos) << run.err;
    // The terminal shows each line end as CR LF.
    for (const char* message : {"prob analyzing missing.csv\r\n", "analyzing big.csv\r\n"})
      EXPECT_NE(run.err.find(message), std::string::npos) << message;
  }
}

// Where standard output is a terminal too, the status line would land among the results on
// the screen: it is not shown, and the terminal shows the results and the messages alone.
TEST(StatusLine, NotShownWhenStandardOutputIsATerminalToo) {
  // With both standard output and standard error on one terminal, the status line must stay away.
  // The screen must show the results and the messages alone.
  temp_folder dir("telvar_status_line");
  std::string rows = "id,user,note\n";
  while (rows.size() < (3u << 20)) rows += std::to_string(rows.size()) + ",analyst," + std::string(90, 'n') + "\n";
  e2e::write_file(dir.file("big.csv"), rows);
  e2e::run_options options;
  options.cwd = dir.path();
  // The reference run captures standard output apart from the terminal, and must print nothing on
  // standard error.
  const e2e::run_result reference = run_telvar({"-src", "big.csv", "-csv_to_json"}, options);
  ASSERT_EQ(reference.status, 0);
  ASSERT_EQ(reference.err, "");
  // The terminal shows each line end as CR LF.
  std::string shown;
  // Each "\n" becomes "\r\n", as on the terminal, so "a\nb" is expected to show up as "a\r\nb".
  for (char c : reference.out) shown += c == '\n' ? std::string("\r\n") : std::string(1, c);

  // With both streams on the terminal, run.err holds everything the terminal showed. It must
  // therefore equal the results alone.
  options.err = e2e::stderr_to::terminal;
  options.out = e2e::stdout_to::terminal;
  const e2e::run_result run = run_telvar({"-src", "big.csv", "-csv_to_json"}, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err.find("percent done"), std::string::npos);
  EXPECT_EQ(run.err.find("\x1b[2K"), std::string::npos);
  EXPECT_TRUE(run.err == shown) << "the terminal shows more than the results (" << run.err.size() << " bytes, not "
                                << shown.size() << ")";

  // A refused source on the same terminal: its messages alone.
  const e2e::run_result refused = run_telvar({"-src", "missing.csv", "-csv_to_json"}, options);
  EXPECT_EQ(refused.status, 255);
  EXPECT_EQ(refused.err,
            "prob reading missing.csv, aborting: No such file or directory\r\nprob analyzing missing.csv\r\n");
}

}  // namespace
