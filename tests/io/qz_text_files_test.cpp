/*
 * Tests helpers that replace a file's content, turn HTML into wiki text, expand tabs, strip script
 * blocks, remove a string and cut tag blocks, each in a fresh temp_folder whose put, get, file and
 * path calls write, read and locate files. Most tests run a case table: write the input, pre-fill
 * the output with stale text, call the helper and compare bytes. The last two tests treat the
 * three helpers that can rewrite their own source as one table and check that a rewrite keeps the
 * file's inode, owner, mode and hard links, and that only the file's own write permission decides
 * whether it changes.
 */
#include "framework/io/qz_text_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <tuple>

#include "tests/text/temp_folder.h"

namespace {

// Keeps only the permission bits, including setuid, setgid and sticky, so the result compares with
// an octal literal such as 0640; a failed stat leaves the zeroed struct and yields 0.
mode_t mode_of(const std::string& path) {
  struct stat status {};
  ::stat(path.c_str(), &status);
  return status.st_mode & 07777;
}

TEST(ReplaceFileContents, ReplacesWholeContentThroughLinksAndLeavesNoOtherFile) {
  temp_folder folder("telvar_text_files");
  folder.put("a.txt", "old content that is longer");
  ::chmod(folder.file("a.txt").c_str(), 0640);
  EXPECT_TRUE(replace_file_contents(folder.file("a.txt"), "new", 3));
  EXPECT_EQ(folder.get("a.txt"), "new");
  // Mode 0640 surviving the rewrite shows the content was replaced in the existing file, not in a
  // new file carrying default permissions.
  EXPECT_EQ(mode_of(folder.file("a.txt")), 0640u);
  EXPECT_TRUE(replace_file_contents(folder.file("a.txt"), "", 0));
  EXPECT_EQ(folder.get("a.txt"), "");
  // Through a link the linked file changes and the link stays a link.
  std::filesystem::create_symlink(folder.file("a.txt"), folder.file("link"));
  EXPECT_TRUE(replace_file_contents(folder.file("link"), "via link", 8));
  EXPECT_EQ(folder.get("a.txt"), "via link");
  EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link")));
  // Only a.txt and the link may exist, so a count of 2 proves no temporary file was left behind.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.path()))
    ++entries;
  EXPECT_EQ(entries, 2u);
  // Fails because the parent folders do not exist.
  EXPECT_FALSE(replace_file_contents(folder.file("no/such/folder/x"), "x", 1));
  // Only an existing file is rewritten; nothing is created in its place.
  EXPECT_FALSE(replace_file_contents(folder.file("missing"), "x", 1));
  EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
}

TEST(HtmlToWikiText, WikiTextThenNormalisedHtml) {
  temp_folder folder("telvar_text_files");
  struct Case {
    std::string html, expected;
  };
  // Each expected output is the wiki text followed directly by the HTML written back normalised;
  // the last case shows tag and attribute names lowered.
  const Case cases[] = {
      {"<p>Hello <b>World</b></p>", "\nHello _World_<p>Hello <b>World</b></p>"},
      {"<h2>Title</h2>", "==Title==<h2>Title</h2>"},
      {"<ol><li>a<li>b</ol>", "1. a2. b<ol><li>a<li>b</ol>"},
      {"<IMG ALT=\"x\">", ", x]<img alt=\"x\">"},
  };
  for (const auto& c : cases) {
    folder.put("in.html", c.html);
    // Pre-filling out.txt with stale text proves the target is overwritten whole, not appended to.
    folder.put("out.txt", "stale");
    // 0 means success; failures return wiki_source_failed or wiki_target_failed, as the next test
    // checks.
    EXPECT_EQ(html_to_wiki_text(folder.file("in.html").c_str(), folder.file("out.txt").c_str()), 0);
    EXPECT_EQ(folder.get("out.txt"), c.expected) << c.html;
  }
}

// A source that gives no text leaves the target as it stood, and a failure is no success.
TEST(HtmlToWikiText, FailuresAreToldAndLeaveTheTarget) {
  temp_folder folder("telvar_text_files");
  folder.put("in.html", "<p>x</p>");
  folder.put("plain.txt", "no tags at all");
  struct Case {
    const char* name;
    std::string source, target;
    int result;
  };
  // folder.file(".") and folder.file("") both name the temp folder itself, which gives the
  // folder-as-source and folder-as-target cases.
  const Case cases[] = {
      {"missing source", "missing.html", "out.txt", wiki_source_failed},
      {"source is a folder", ".", "out.txt", wiki_source_failed},
      {"source without a tag", "plain.txt", "out.txt", wiki_source_failed},
      {"target in no folder", "in.html", "no/dir/out", wiki_target_failed},
      {"target is a folder", "in.html", "", wiki_target_failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // out.txt is reset to "kept" each time and must still read "kept" afterwards, whether or not
    // it was the target.
    folder.put("out.txt", "kept");
    EXPECT_EQ(html_to_wiki_text(folder.file(c.source).c_str(), folder.file(c.target).c_str()), c.result);
    EXPECT_EQ(folder.get("out.txt"), "kept");
  }
  // A null path on either side is reported as a failure of that side.
  EXPECT_EQ(html_to_wiki_text(nullptr, folder.file("out.txt").c_str()), wiki_source_failed);
  EXPECT_EQ(html_to_wiki_text(folder.file("in.html").c_str(), nullptr), wiki_target_failed);
}

TEST(ExpandTabsFile, ExpandsOrCopiesUnchanged) {
  temp_folder folder("telvar_text_files");
  struct Case {
    const char* name;
    std::string in;
    u32 width;
    bool check_utf16;
    std::string out;
  };
  // Width 0 still gives stops every four columns here: "a" sits in column 0, so its TAB becomes
  // three blanks to reach column 4, and the TAB opening the next line becomes four.
  const Case cases[] = {
      {"tabs", "a\tb\n\tc", 0, false, "a   b\n    c"},
      {"no tab is copied unchanged", "plain text\r\n", 4, false, "plain text\r\n"},
      {"empty file", "", 4, false, ""},
      // The mark is a unit of the first line, so the TAB after it stands in column 1.
      {"utf-16", std::string("\xff\xfe\t\0x\0", 6), 2, true, std::string("\xff\xfe \0x\0", 6)},
  };
  for (const auto& c : cases) {
    folder.put("in.txt", c.in);
    folder.put("out.txt", "stale content");
    EXPECT_TRUE(expand_tabs_file(folder.file("in.txt").c_str(), folder.file("out.txt").c_str(),
                                 c.width, c.check_utf16))
        << c.name;
    // In the UTF-16 case with width 2, the TAB in column 1 needs one blank to reach column 2,
    // written as the unit ' ' followed by a zero byte.
    EXPECT_EQ(folder.get("out.txt"), c.out) << c.name;
  }
  // A failed call must leave an existing target untouched, so out.txt holds a known text first.
  folder.put("out.txt", "stale");
  EXPECT_FALSE(
      expand_tabs_file(folder.file("missing").c_str(), folder.file("out.txt").c_str(), 4, false));
  EXPECT_EQ(folder.get("out.txt"), "stale");
  EXPECT_FALSE(expand_tabs_file(folder.file("in.txt").c_str(), nullptr, 4, false));
  EXPECT_FALSE(
      expand_tabs_file(folder.file("in.txt").c_str(), folder.file("no/dir/x").c_str(), 4, false));
}

// Runs f with standard output sent to a file and returns what was written there.
template <typename F>
std::string captured_stdout(const temp_folder& folder, F f) {
  // Flushing before the switch keeps earlier buffered output out of the capture, and the dup of
  // descriptor 1 allows restoring it afterwards.
  fflush(stdout);
  const int saved = dup(1);
  FILE* sink = fopen(folder.file("stdout").c_str(), "wb");
  dup2(fileno(sink), 1);
  f();
  // Flushing again before restoring sends everything f printed into the capture file rather than
  // the real standard output.
  fflush(stdout);
  dup2(saved, 1);
  close(saved);
  fclose(sink);
  // The file is reopened with "wb" on each call, so the result holds only this call's output.
  return folder.get("stdout");
}

TEST(CopyHtmlWithoutScripts, TargetInPlaceAndStandardOutput) {
  temp_folder folder("telvar_text_files");
  // The script body contains "a<b", text that looks like a tag, and the whole script element with
  // its attribute must still vanish.
  const std::string page = "<p>a</p><script type=\"x\">if (a<b) go();</script><p>b</p>";
  folder.put("page.html", page);
  EXPECT_TRUE(copy_html_without_scripts(folder.file("page.html").c_str(),
                                        folder.file("out.html").c_str(), false));
  EXPECT_EQ(folder.get("out.html"), "<p>a</p><p>b</p>");
  // Writing to another target leaves the source untouched.
  EXPECT_EQ(folder.get("page.html"), page);

  folder.put("only.html", "<script>x()</script>");
  EXPECT_TRUE(copy_html_without_scripts(folder.file("only.html").c_str(),
                                        folder.file("out.html").c_str(), false));
  // A page that is nothing but a script still succeeds and yields an empty file.
  EXPECT_EQ(folder.get("out.html"), "");

  // No target with the in-place flag set rewrites the source itself.
  EXPECT_TRUE(copy_html_without_scripts(folder.file("page.html").c_str(), nullptr, true));
  EXPECT_EQ(folder.get("page.html"), "<p>a</p><p>b</p>");

  folder.put("page.html", page);
  // No target without the in-place flag sends the cleaned text to standard output.
  std::string shown = captured_stdout(folder, [&] {
    EXPECT_TRUE(copy_html_without_scripts(folder.file("page.html").c_str(), nullptr, false));
  });
  EXPECT_EQ(shown, "<p>a</p><p>b</p>");
  // A target that cannot be written: the text is shown instead, and the call reports failure.
  shown = captured_stdout(folder, [&] {
    EXPECT_FALSE(copy_html_without_scripts(folder.file("page.html").c_str(),
                                           folder.file("no/dir/out.html").c_str(), false));
  });
  EXPECT_EQ(shown, "<p>a</p><p>b</p>");
  // A missing source, null paths and a folder as source all fail.
  EXPECT_FALSE(copy_html_without_scripts(folder.file("missing.html").c_str(),
                                         folder.file("out.html").c_str(), false));
  EXPECT_FALSE(copy_html_without_scripts(nullptr, nullptr, false));
  // A source that is a folder cannot be read: failure, nothing written.
  EXPECT_FALSE(
      copy_html_without_scripts(folder.path().c_str(), folder.file("out2.html").c_str(), false));
}

TEST(RemoveStringFromFile, RemovesEveryOccurrenceOrLeavesFileAlone) {
  temp_folder folder("telvar_text_files");
  const std::string file = folder.file("f.txt");
  struct Case {
    const char* name;
    std::string content;
    const char* text;
    bool ignore_case, ok;
    std::string after;
  };
  // A string not found still counts as success with the file written back; an empty file, empty
  // text or null text fail and leave the file as it was.
  const Case cases[] = {
      {"exact", "xabyab", "ab", false, true, "xy"},
      {"exact keeps other case", "xAByab", "ab", false, true, "xABy"},
      {"any case", "xAByab", "ab", true, true, "xy"},
      {"nothing found: written back unchanged", "xyz", "ab", false, true, "xyz"},
      {"empty file", "", "ab", false, false, ""},
      {"empty text", "xabyab", "", false, false, "xabyab"},
      {"null text", "xabyab", nullptr, false, false, "xabyab"},
  };
  for (const auto& c : cases) {
    folder.put("f.txt", c.content);
    EXPECT_EQ(remove_string_from_file(file.c_str(), c.text, c.ignore_case), c.ok) << c.name;
    EXPECT_EQ(folder.get("f.txt"), c.after) << c.name;
  }
  EXPECT_FALSE(remove_string_from_file(folder.file("missing").c_str(), "ab", false));
  EXPECT_FALSE(remove_string_from_file(nullptr, "ab", false));
}

TEST(CutTagBlocksInFile, BytesUtf16AndInPlace) {
  temp_folder folder("telvar_text_files");
  // The tag name matches regardless of case, so both blocks go, tags included, leaving "acdef".
  folder.put("in.html", "a<b>bold</b>c<B>x</B>def");
  EXPECT_TRUE(
      cut_tag_blocks_in_file(folder.file("in.html").c_str(), folder.file("out.html").c_str(), "b"));
  EXPECT_EQ(folder.get("out.html"), "acdef");
  EXPECT_EQ(folder.get("in.html"), "a<b>bold</b>c<B>x</B>def");
  // A null target rewrites the source in place.
  EXPECT_TRUE(cut_tag_blocks_in_file(folder.file("in.html").c_str(), nullptr, "b"));
  EXPECT_EQ(folder.get("in.html"), "acdef");

  // UTF-16LE: cut on 16-bit units, every byte outside the section kept, an odd last one too.
  auto utf16 = [](const std::u16string& text) {
    std::string bytes;
    // Low byte first: u'x' becomes "x\0" and U+4E2D becomes the bytes 0x2D, 0x4E.
    for (char16_t unit : text) {
      bytes += char(unit & 0xff);
      bytes += char(unit >> 8);
    }
    return bytes;
  };
  // After the mark, the whole <s>...</s> section including U+4E2D is removed, leaving the mark and
  // "xyéz" in 16-bit units.
  const std::string wide = "\xff\xfe" + utf16(u"x<s>\u4e2d</s>y\u00e9z");
  folder.put("w.html", wide);
  EXPECT_TRUE(cut_tag_blocks_in_file(folder.file("w.html").c_str(), nullptr, "s"));
  EXPECT_EQ(folder.get("w.html"), "\xff\xfe" + utf16(u"xy\u00e9z"));
  // The trailing "!" makes the byte count odd; that lone last byte is copied through after the
  // final whole unit.
  folder.put("w.html", wide + "!");
  EXPECT_TRUE(
      cut_tag_blocks_in_file(folder.file("w.html").c_str(), folder.file("w2.html").c_str(), "s"));
  EXPECT_EQ(folder.get("w2.html"), "\xff\xfe" + utf16(u"xy\u00e9z") + "!");
  // A mark followed by narrow text still takes the 16-bit path: the narrow tag never matches.
  folder.put("m.html", "\xff\xfe<s>1</s>");
  EXPECT_TRUE(cut_tag_blocks_in_file(folder.file("m.html").c_str(), nullptr, "s"));
  EXPECT_EQ(folder.get("m.html"), "\xff\xfe<s>1</s>");

  // An empty file, a missing file, a null tag and an unwritable target all fail, and in.html keeps
  // the content from the earlier in-place cut.
  folder.put("empty.html", "");
  EXPECT_FALSE(cut_tag_blocks_in_file(folder.file("empty.html").c_str(), nullptr, "b"));
  EXPECT_FALSE(cut_tag_blocks_in_file(folder.file("missing").c_str(), nullptr, "b"));
  EXPECT_FALSE(cut_tag_blocks_in_file(folder.file("in.html").c_str(), nullptr, nullptr));
  EXPECT_FALSE(
      cut_tag_blocks_in_file(folder.file("in.html").c_str(), folder.file("no/dir/x").c_str(), "b"));
  EXPECT_EQ(folder.get("in.html"), "acdef");
}

// The three operations that rewrite their source, each turning the page below into "<p>a</p>".
struct in_place_rewrite {
  const char* name;
  // Takes only the source path; each lambda fixes the other arguments so that all three rewrite in
  // place.
  bool (*run)(const char* path);
};
// The lambdas capture nothing, so each converts to the plain function pointer run.
const in_place_rewrite in_place_rewrites[] = {
    {"cut tag blocks", [](const char* path) { return cut_tag_blocks_in_file(path, nullptr, "script"); }},
    {"remove string",
     [](const char* path) { return remove_string_from_file(path, "<script>x()</script>", false); }},
    {"copy without scripts",
     [](const char* path) { return copy_html_without_scripts(path, nullptr, true); }},
};
const std::string script_page = "<p>a</p><script>x()</script>";
constexpr uid_t nobody = 65534;

// What makes a file the same file: where it lives, its owner, its permissions and its links.
std::tuple<dev_t, ino_t, uid_t, gid_t, mode_t, nlink_t> identity_of(const std::string& path) {
  // A failed stat leaves every field zero, so a vanished file would not match its earlier
  // identity.
  struct stat status {};
  ::stat(path.c_str(), &status);
  // A rewrite that wrote a new file and renamed it over the name would show a different st_ino and
  // st_nlink here.
  return {status.st_dev, status.st_ino, status.st_uid, status.st_gid, status.st_mode,
          status.st_nlink};
}

// A rewrite changes the content of the file itself: the other name of a hard link sees it,
// and the owner (another user's, when the test can give it one), mode and links stay.
TEST(InPlaceRewrites, TheFileKeepsItsIdentity) {
  // Each rewrite gets its own temp_folder so the final listing sees only that run's files.
  for (const auto& rewrite : in_place_rewrites) {
    SCOPED_TRACE(rewrite.name);
    temp_folder folder("telvar_text_files");
    folder.put("page.html", script_page);
    // The hard link shares the inode, so "other name" sees the new content only if that inode
    // itself was written.
    ASSERT_EQ(::link(folder.file("page.html").c_str(), folder.file("other name").c_str()), 0);
    ::chmod(folder.file("page.html").c_str(), 0604);
    // Only root can hand a file to another owner; otherwise the file stays the test user's and the
    // identity check still applies.
    if (geteuid() == 0) {
      ASSERT_EQ(::chown(folder.file("page.html").c_str(), nobody, nobody), 0);
    }
    const auto before = identity_of(folder.file("page.html"));
    // Capturing keeps anything a rewrite prints out of the test output, and creates the "stdout"
    // file expected in the listing below.
    captured_stdout(folder, [&] { EXPECT_TRUE(rewrite.run(folder.file("page.html").c_str())); });
    EXPECT_EQ(folder.get("page.html"), "<p>a</p>");
    EXPECT_EQ(folder.get("other name"), "<p>a</p>");
    EXPECT_EQ(identity_of(folder.file("page.html")), before);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path()))
      names.insert(entry.path().filename());
    // Only the page's two names and the capture file may remain, so no temporary or backup file is
    // left.
    EXPECT_EQ(names, (std::set<std::string>{"page.html", "other name", "stdout"}));
  }
}

// Whether a file may be rewritten is the file's own permission: a read-only file is left
// alone (the call fails), a writable file in a read-only folder is rewritten. Run as an
// ordinary user (root drops to "nobody" in a child), so that the permissions hold.
TEST(InPlaceRewrites, TheFilesPermissionDecides) {
  temp_folder folder("telvar_text_files");
  std::filesystem::create_directory(folder.file("open"));
  std::filesystem::create_directory(folder.file("shut"));
  for (size_t i = 0; i < std::size(in_place_rewrites); ++i) {
    const std::string name = std::to_string(i) + ".html";
    // In "open" the folder is writable but each file read-only (0444); in "shut" the folder is
    // read-only (0555) but each file writable (0666).
    folder.put("open/" + name, script_page);
    folder.put("shut/" + name, script_page);
    ::chmod(folder.file("open/" + name).c_str(), 0444);
    ::chmod(folder.file("shut/" + name).c_str(), 0666);
  }
  ::chmod(folder.path().c_str(), 0755);
  ::chmod(folder.file("open").c_str(), 0777);
  ::chmod(folder.file("shut").c_str(), 0555);

  // The rewrites run in a child so that root can drop to nobody without changing the user of the
  // test process.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // setgid must come before setuid, since once root is given up the group can no longer change.
    if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) _exit(90);
    // copy_html_without_scripts shows what it could not write on standard output.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(91);
    // A read-only file that was rewritten sets 1 << i (bits 0-2); a writable file left unchanged
    // sets 8 << i (bits 3-5), so a refusal at index 2 in "shut" gives 32.
    int failures = 0;
    for (size_t i = 0; i < std::size(in_place_rewrites); ++i) {
      const std::string name = std::to_string(i) + ".html";
      if (in_place_rewrites[i].run(folder.file("open/" + name).c_str())) failures |= 1 << i;
      if (!in_place_rewrites[i].run(folder.file("shut/" + name).c_str())) failures |= 8 << i;
    }
    // _exit skips atexit handlers and stdio flushing in the child; codes 90 and 91 exceed 63, the
    // largest possible mask.
    _exit(failures);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child ended by a signal did not exit normally, so that is checked before reading the code.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "bits 0-2: a read-only file was rewritten; "
                                       "bits 3-5: a writable file in a read-only folder was not";
  for (size_t i = 0; i < std::size(in_place_rewrites); ++i) {
    SCOPED_TRACE(in_place_rewrites[i].name);
    const std::string name = std::to_string(i) + ".html";
    // The read-only files keep both content and mode 0444, while the writable files in the
    // read-only folder are rewritten.
    EXPECT_EQ(folder.get("open/" + name), script_page);
    EXPECT_EQ(mode_of(folder.file("open/" + name)), 0444u);
    EXPECT_EQ(folder.get("shut/" + name), "<p>a</p>");
  }
  ::chmod(folder.file("shut").c_str(), 0755);
  // Each folder still holds exactly its three pages, so no rewrite left a temporary file there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("open")), {}), 3);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.file("shut")), {}), 3);
}

}  // namespace
