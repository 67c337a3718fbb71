#include "tool/tool_options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/text/temp_folder.h"
#include "sqlite_store/sqlite_artifact.h"
#include "tool/csv_banner.h"
#include "tool/made_files.h"
#include "tool/quazel_tool_metadata.h"
#include "tool/run_setup.h"
#include "tool/split_writer.h"
#include "tool/tool_report.h"

namespace {

const char* const banner_csv =
    "dorvel - 64 ver: 1.31; (c) Quazel LLC\n"
    "License: L7c2 issued to Test Lab\n"
    "Run time: 2024-03-11 14:22:05\n"
    "cmd line: dorvel64 -hive /cases/x/SOFTWARE -csv;\n"
    "date,time,value name,value data\n"
    "2024-02-27,08:14:51,Run,C:\\x.exe\n";
const char* const bodyfile_csv =
    "fendral - 64 ver: 3.07; (c) Quazel LLC\n"
    "License: L7c2 issued to Test Lab\n"
    "Run time: 2024-03-11 16:02:37\n"
    "cmd line: fendral64 -mft x -bodyfile;\n"
    "md5|name|inode|mode as string|uid|gid|size|access time|modify time|mft time|create time\n"
    "0|/a|1|r/rrwxrwxrwx|0|0|1|1|1|1|1\n";
const char* const plain_csv = "host,user,logon time\nWS-1,jm,2024-03-02 22:39:55\n";

bool contains(const std::vector<std::string>& args, const std::string& entry) {
  return std::find(args.begin(), args.end(), entry) != args.end();
}

class tool_options : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    dir_.put("banner.csv", banner_csv);
    dir_.put("bodyfile.csv", bodyfile_csv);
    dir_.put("plain.csv", plain_csv);
  }
  // Parses "telvar" + args and sets the run up, as main does (set_up: false stops after the
  // parser); the arguments left over and standard error are kept.
  bool parse(std::vector<std::string> args, bool set_up = true) {
    for (std::string& arg : args)
      if (arg.rfind("@", 0) == 0) arg = dir_.file(arg.substr(1));
    args.insert(args.begin(), "telvar");
    // Messages as on a standard error that is no terminal: no status line to erase.
    ctx_.status_display = 0;
    named_source_ = source_banner();
    testing::internal::CaptureStderr();
    const bool result =
        report_outcome(ctx_, parse_tool_options(ctx_, args, "ver: 9")) &&
        (!set_up || set_up_run(ctx_, args, named_source_, made_));
    err_ = testing::internal::GetCapturedStderr();
    left_ = args;
    return result;
  }

  temp_folder dir_{"telvar_options"};
  quazel_tool_metadata ctx_;
  source_banner named_source_;
  made_files made_;
  std::vector<std::string> left_;
  std::string err_;
};

TEST_F(tool_options, TheFirstActionFoundWinsAndTheOthersStay) {
  ASSERT_TRUE(parse({"-src", "@banner.csv", "-csv_to_html", "-csv_to_json", "-flat", "-esc_path"}));
  EXPECT_TRUE(ctx_.options.to_json);
  EXPECT_FALSE(ctx_.options.to_html);
  EXPECT_TRUE(ctx_.options.flat);
  EXPECT_FALSE(ctx_.options.slash_paths);
  EXPECT_TRUE(contains(left_, "-csv_to_html"));
  EXPECT_EQ(ctx_.options.csv_source, dir_.file("banner.csv"));
  EXPECT_TRUE(named_source_.reading.read);
  EXPECT_EQ(ctx_.version_text, "ver: 9");
}

TEST_F(tool_options, CleanupOptionsAreTakenOnlyWithoutAnAction) {
  ASSERT_TRUE(parse({"-src", "@banner.csv", "-csv_to_html", "-pair_fields", "1:2", "-align_cols"}));
  EXPECT_TRUE(ctx_.options.to_html);
  EXPECT_TRUE(ctx_.options.pair_map.empty());
  EXPECT_FALSE(ctx_.options.align_cols);
  EXPECT_FALSE(ctx_.options.cleanup);
  EXPECT_TRUE(contains(left_, "-pair_fields"));
  EXPECT_TRUE(contains(left_, "-align_cols"));
}

TEST_F(tool_options, WhatTurnsTheCleanupWriterOnOrOff) {
  struct row {
    const char* name;
    std::vector<std::string> args;
    bool cleanup;
    bool split;
    bool to_html;
  };
  const row rows[] = {
      {"-no_whitespace without an action", {"-src", "@banner.csv", "-no_whitespace"}, true, false, false},
      {"-align_cols", {"-src", "@banner.csv", "-align_cols"}, true, false, false},
      {"-pair_fields", {"-src", "@banner.csv", "-pair_fields", "1:2"}, true, false, false},
      {"-split_into_files clears it", {"-src", "@banner.csv", "-dst", "@out", "-split_into_files", "-no_whitespace"},
       false, true, false},
      {"-csv_to_html with a new separator", {"-src", "@banner.csv", "-csv_to_html", "-change_csv_separator", ";"},
       true, false, true},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ctx_.clear();
    ASSERT_TRUE(parse(r.args)) << err_;
    EXPECT_EQ(ctx_.options.cleanup != 0, r.cleanup);
    EXPECT_EQ(ctx_.options.split != 0, r.split);
    EXPECT_EQ(ctx_.options.to_html != 0, r.to_html);
    EXPECT_EQ(ctx_.split_state != nullptr, r.split);
  }
}

TEST_F(tool_options, CsvSeparatorIsTheOtherNameOfChangeCsvSeparator) {
  ASSERT_TRUE(parse({"-src", "@banner.csv", "-csv_separator", "tab"}));
  EXPECT_TRUE(ctx_.options.change_separator);
  EXPECT_EQ(ctx_.options.new_separator, "tab");
  EXPECT_TRUE(ctx_.options.cleanup);
  EXPECT_EQ(ctx_.separator_text, "\t");
  EXPECT_FALSE(contains(left_, "-csv_separator"));
  EXPECT_FALSE(contains(left_, "-change_csv_separator"));
}

TEST_F(tool_options, SplitGivesASourceWithoutBannerNoExtraColumns) {
  ASSERT_TRUE(parse({"-src", "@plain.csv", "-dst", "@out", "-split_into_files"}));
  EXPECT_TRUE(ctx_.options.raw);
  EXPECT_EQ(ctx_.options.new_separator, ",");
  ctx_.clear();
  ASSERT_TRUE(parse({"-src", "@banner.csv", "-dst", "@out", "-split_into_files"}));
  EXPECT_FALSE(ctx_.options.raw);
}

TEST_F(tool_options, GroupingLikeFormatsIsKeptOnlyForTimelineSources) {
  ASSERT_TRUE(parse({"-src", "@bodyfile.csv", "-csv_to_html", "-grp_like_formats"}));
  EXPECT_TRUE(ctx_.options.grp_like_formats);
  EXPECT_EQ(err_, "");
  ctx_.clear();
  ASSERT_TRUE(parse({"-src", "@banner.csv", "-csv_to_html", "-grp_like_formats"}));
  EXPECT_FALSE(ctx_.options.grp_like_formats);
  EXPECT_EQ(err_,
            "Warning: option [-grp_like_formats] only available with quazel [csvl2t or bodyfile] generated "
            "output\n");
}

TEST_F(tool_options, AnUnreadableSourcePassesTheParserAndIsReportedAsSuch) {
  ASSERT_TRUE(parse({"-src", "@missing.csv", "-csv_to_html"}));
  EXPECT_FALSE(named_source_.reading.read);
  EXPECT_EQ(err_, "prob reading " + dir_.file("missing.csv") + ", aborting: No such file or directory\n");
}

// The parser only parses and checks: the folder, the banner, the database and the split state
// of a run are the set-up's, which makes each of them after it.
TEST_F(tool_options, TheParserMakesReadsAndOpensNothingTheSetUpDoes) {
  struct row {
    const char* name;
    std::vector<std::string> args;
    const char* made;  // the entry of the folder that the set-up makes, if any
    const char* set_up_err;
  };
  const row rows[] = {
      {"-pipe folder", {"-pipe", "-dst", "@out", "-csv_to_html"}, "out", ""},
      {"database", {"-src", "@banner.csv", "-dst", "@case.db", "-csv_to_sqlite"}, "case.db", ""},
      {"banner of a missing source", {"-src", "@missing.csv", "-csv_to_html"}, nullptr, "prob reading "},
      {"banner against -grp_like_formats", {"-src", "@banner.csv", "-csv_to_html", "-grp_like_formats"}, nullptr,
       "Warning: option [-grp_like_formats]"},
      {"split state", {"-src", "@banner.csv", "-dst", "@split", "-split_into_files"}, nullptr, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ctx_.clear();
    const auto entries = [&] {
      std::vector<std::string> names;
      for (const auto& entry : std::filesystem::directory_iterator(dir_.path()))
        names.push_back(entry.path().filename().string());
      std::sort(names.begin(), names.end());
      return names;
    };
    const std::vector<std::string> before = entries();
    ASSERT_TRUE(parse(r.args, false)) << err_;
    EXPECT_EQ(err_, "");
    EXPECT_EQ(entries(), before);
    EXPECT_FALSE(ctx_.sqlite_state.db_open);
    EXPECT_EQ(ctx_.split_state, nullptr);
    EXPECT_EQ(ctx_.sqlite_params, nullptr);
    EXPECT_TRUE(ctx_.conversion.columns.empty());

    std::vector<std::string> args = left_;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(set_up_run(ctx_, args, named_source_, made_));
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind(r.set_up_err, 0), 0u);
    if (r.made != nullptr) {
      EXPECT_TRUE(std::filesystem::exists(dir_.file(r.made)));
    }
    EXPECT_EQ(ctx_.split_state != nullptr, ctx_.options.split != 0);
    EXPECT_EQ(csv_split_get_metadata(ctx_.writer_outputs()), ctx_.split_state.get());
    // Code that sees only the parameter set finds the run's database; a copy of the settings
    // points into no run.
    EXPECT_EQ(ctx_.sqlite_params, &ctx_.sqlite_state);
    EXPECT_EQ(cmd_params(ctx_).sqlite_params, nullptr);
    ctx_.sqlite_state.clear();
    std::filesystem::remove_all(dir_.file("out"));
    std::filesystem::remove(dir_.file("case.db"));
  }
}

// The parser settles the results file and "-append" into the context once: the generic parser
// the "-out" path, the tool's parser "-append" (taken out of the arguments, still on the run's
// command line); a results file that is the database is refused before the parser tries it.
TEST_F(tool_options, TheResultsOptionsAreSettledByTheParser) {
  ASSERT_TRUE(parse({"-src", "@banner.csv", "-csv_to_html", "-out", "@r.html", "-append"}, false)) << err_;
  EXPECT_EQ(ctx_.out_path, dir_.file("r.html"));
  EXPECT_TRUE(ctx_.options.append);
  EXPECT_FALSE(contains(left_, "-append"));
  EXPECT_NE(ctx_.arg_line.find("-append"), std::string::npos) << ctx_.arg_line;
  EXPECT_FALSE(std::filesystem::exists(dir_.file("r.html")));

  ctx_.clear();
  ctx_.options = quazel_options();
  ASSERT_TRUE(parse({"-src", "@banner.csv", "-csv_to_html", "-out", "@r.html"}, false)) << err_;
  EXPECT_FALSE(ctx_.options.append);

  ctx_.clear();
  ctx_.options = quazel_options();
  EXPECT_FALSE(parse({"-src", "@banner.csv", "-dst", "@case.db", "-csv_to_sqlite", "-out", "@case.db-journal"}, false));
  EXPECT_EQ(err_, "prob opening results file: " + dir_.file("case.db-journal") +
                      " for writing: it is the database being written\n");
  EXPECT_FALSE(std::filesystem::exists(dir_.file("case.db-journal")));
}

// The outputs the parser settles without opening any: every "-diags" is taken out of the
// arguments (the generic parser, which would open one at once, meets none), the first with its
// level into the options, a later one named; the "-sqlite" the action hands on is no second one
// of the user's; a "-out" beside a "-dst" the action writes is marked as getting nothing.
TEST_F(tool_options, TheOutputsAreSettledOnceAndRepeatsNamed) {
  const auto none_left = [](const std::vector<std::string>& left) {
    for (const char* option : {"-diags", "-l2", "-l3"}) EXPECT_FALSE(contains(left, option)) << option;
  };
  struct row {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // "@" before a name stands for the test's folder
    std::string diags_log;
    u32 diags_level;
    bool out_unused;  // the action writes into "-dst" alone
  };
  const row rows[] = {
      {"-diags twice, -l3", {"-src", "@banner.csv", "-csv_to_html", "-diags", "@a.log", "-L3", "-diags", "@b.log"},
       "ignoring @b.log: telvar takes one -diags\n", "@a.log", 3, false},
      {"-diags, -l2 before it", {"-l2", "-src", "@banner.csv", "-csv_to_html", "-diags", "@a.log"}, "", "@a.log", 2, false},
      {"-sqlite given before the database handed on",
       {"-src", "@banner.csv", "-dst", "@d.db", "-csv_to_sqlite", "-sqlite", "@x.db", "-sqlite", "@y.db"},
       "note: -sqlite @x.db takes the place of -dst @d.db\nignoring @y.db: telvar takes one -sqlite\n", "", 0, true},
      {"-out beside the -dst written", {"-src", "@banner.csv", "-dst", "@d.html", "-csv_to_html", "-out", "@r.html"},
       "note: -out @r.html gets nothing: -dst @d.html is the output\n", "", 0, true},
      {"-out beside a loop's -dst", {"-pipe", "-dst", "@out", "-csv_to_json", "-out", "@r.html"},
       "note: -out @r.html gets nothing: -dst @out is the output\n", "", 0, true},
      {"-out of a listing beside a -dst", {"-src", "@case.db", "-ref_records", "-dst", "@d.txt", "-out", "@r.html"}, "", "",
       0, false},
  };
  const auto in_folder = [this](std::string text) {
    for (std::size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, dir_.path() + "/");
    return text;
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    ctx_.clear();
    ctx_.options = quazel_options();
    ASSERT_TRUE(parse(r.args, false)) << err_;
    EXPECT_EQ(err_, in_folder(r.err));
    EXPECT_EQ(ctx_.options.diags_log, r.diags_log.empty() ? "" : in_folder(r.diags_log));
    EXPECT_EQ(ctx_.options.diags_level, r.diags_level);
    EXPECT_EQ(ctx_.out_unused != 0, r.out_unused);
    none_left(left_);
    // The log's first line is the command line as given, every "-diags" with it.
    if (!r.diags_log.empty()) {
      EXPECT_NE(ctx_.arg_line.find("-diags"), std::string::npos);
    }
    // Nothing is opened: no log, no results file.
    EXPECT_EQ(ctx_.diags_on, 0);
    for (const char* name : {"a.log", "b.log", "r.html"}) EXPECT_FALSE(std::filesystem::exists(dir_.file(name))) << name;
  }
}

TEST_F(tool_options, PipeCreatesTheDestinationFolder) {
  ASSERT_TRUE(parse({"-pipe", "-dst", "@out/nested", "-csv_to_html"}));
  EXPECT_TRUE(ctx_.pipe);
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("out/nested")));
}

TEST(PairFields, PairsNameTheirReceivingColumn) {
  struct entry {
    int column;
    int partner;
    bool skip;
  };
  struct row {
    const char* name;
    const char* value;
    std::vector<entry> expected;
    const char* err;
  };
  const row rows[] = {
      {"two pairs with commas", "1:2, 3:4", {{0, 0, false}, {1, 0, true}, {2, 2, false}, {3, 2, true}}, ""},
      {"bar-separated, one piece not understood", "1:2|3",
       {{0, 0, false}, {1, 0, true}}, "Didn't understand -pair_fields <3>\n"},
      {"a colon at the end", "1:2;4:", {{0, 0, false}, {1, 0, true}}, "Didn't understand -pair_fields <4:>\n"},
      {"hex column numbers", "x1:x3", {{0, 0, false}, {2, 0, true}}, ""},
      // Column 2 receives column 3 after it gave its text to column 1: it keeps skipping.
      {"chained pairs", "1:2,2:3", {{0, 0, false}, {1, 1, true}, {2, 1, true}}, ""},
  };
  for (const row& r : rows) {
    SCOPED_TRACE(r.name);
    quazel_tool_metadata ctx;
    ctx.status_display = 0;
    testing::internal::CaptureStderr();
    parse_pair_fields(ctx, r.value);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.err);
    EXPECT_TRUE(ctx.options.cleanup);
    ASSERT_EQ(ctx.options.pair_map.size(), r.expected.size());
    for (const entry& e : r.expected) {
      SCOPED_TRACE(e.column);
      ASSERT_EQ(ctx.options.pair_map.count(e.column), 1u);
      const csv_formating& format = ctx.options.pair_map.at(e.column);
      EXPECT_EQ(format.column, e.column);
      EXPECT_TRUE(format.paired);
      EXPECT_EQ(format.partner, e.partner);
      EXPECT_EQ(format.skip, e.skip);
    }
  }
}

}  // namespace
