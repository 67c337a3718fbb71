/*
 * Checks uni::fileio one operation at a time: every open form and its flags, create-new, how names
 * are stored and refused, reopening, special files, the read-only opens, the cause kept after a
 * failure, writes at the end and at offsets, memory mode, reads, seeks, size, stat and
 * permissions, offsets past 4 GiB, appending opens and write failures. The fixture wraps a
 * temporary folder with helpers to build paths and to put, get or probe files. open_digits yields
 * the same ten bytes from disk or from memory, so Reading and Positioning run every check on both
 * back ends. Many checks read the object's public fields directly, such as descriptor, opened,
 * text_mode, write_access, error, name and memory.
 */
#include "framework/io/uni_fileio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "framework/io/qz_platform.h"
#include "framework/io/uni_output.h"
#include "tests/text/temp_folder.h"

namespace {

class FileioTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string path(const std::string& name) const { return folder_.file(name); }
  void put(const std::string& name, const std::string& content) const { folder_.put(name, content); }
  std::string get(const std::string& name) const { return folder_.get(name); }
  // access with F_OK follows links, so a dangling link counts as missing.
  bool exists(const std::string& name) const { return access(path(name).c_str(), F_OK) == 0; }
  // The digits 0-9, from a file or from memory.
  void open_digits(uni::fileio& file, bool in_memory) {
    if (in_memory) {
      ASSERT_TRUE(file.attach_memory({'0', '1', '2', '3', '4', '5', '6', '7', '8', '9'}, {.text_mode = true}));
    } else {
      put("digits", "0123456789");
      ASSERT_TRUE(file.open_utf8(path("digits"), {.text_mode = true}));
    }
  }

  temp_folder folder_{"uni_fileio"};
  // Initialised from folder_, so it must stay declared after folder_, because members are built in
  // declaration order.
  const std::string dir_ = folder_.path();
};

// Every open form opens as open does: open_ex and open_ex_utf8 whatever their extra flag, and
// the opening constructors, which always open with truncate set.
TEST_F(FileioTest, OpenModes) {
  struct Case {
    const char* name;
    bool existing;
    bool write_access;
    bool truncate;
    bool opens;
    const char* content_after;  // null: the file must not exist
    bool constructor_opens;
    const char* constructor_content_after;
  };
  // The columns are: whether the file exists first, write access, truncate, whether the open
  // succeeds and what the file holds after a write of "new", then the same two results for the
  // constructors. Without truncate a write open keeps "old" and the write lands after it, giving
  // "oldnew". A constructor truncates, so the same row ends as "new", and a missing file is
  // created.
  const Case cases[] = {
      {"read existing", true, false, false, true, "old", true, "old"},
      {"read ignores truncate", true, false, true, true, "old", true, "old"},
      {"read missing", false, false, false, false, nullptr, false, nullptr},
      {"write keeps content and appends", true, true, false, true, "oldnew", true, "new"},
      {"write without truncate creates nothing", false, true, false, false, nullptr, true, "new"},
      {"write with truncate empties", true, true, true, true, "new", true, "new"},
      {"write with truncate creates", false, true, true, true, "new", true, "new"},
  };
  using open_mode = uni::fileio::open_mode;
  struct Form {
    const char* name;
    bool constructor;
    // Opens the file at path into a new object; the result of the call (is_open for a constructor).
    std::function<bool(std::unique_ptr<uni::fileio>&, const std::string&, open_mode)> open;
  };
  // Each byte becomes one wide character, so the wide forms get the same name only for a path
  // whose bytes are all below 0x80.
  const auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
  // A fresh object for every call, so no state carries over from the previous form.
  const auto made = [](std::unique_ptr<uni::fileio>& file) {
    file = std::make_unique<uni::fileio>();
    return file.get();
  };
  const Form forms[] = {
      {"open_utf8", false, [&](auto& f, const std::string& p, open_mode m) { return made(f)->open_utf8(p, m); }},
      {"open", false, [&](auto& f, const std::string& p, open_mode m) { return made(f)->open(wide(p), m); }},
      {"open_ex_utf8", false,
       [&](auto& f, const std::string& p, open_mode m) { return made(f)->open_ex_utf8(p, m, false); }},
      {"open_ex_utf8 with extra", false,
       [&](auto& f, const std::string& p, open_mode m) { return made(f)->open_ex_utf8(p, m, true); }},
      {"open_ex with extra", false,
       [&](auto& f, const std::string& p, open_mode m) { return made(f)->open_ex(wide(p), m, true); }},
      {"constructor", true,
       [](auto& f, const std::string& p, open_mode m) {
         f = std::make_unique<uni::fileio>(p, m);
         return f->is_open();
       }},
      {"wide constructor", true,
       [&](auto& f, const std::string& p, open_mode m) {
         f = std::make_unique<uni::fileio>(wide(p), m);
         return f->is_open();
       }},
  };
  // Gives each form and case its own file, so no run sees another's leftovers.
  int n = 0;
  for (const Form& form : forms) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(form.name) + ": " + c.name);
      const std::string name = "f_" + std::to_string(n++);
      if (c.existing) put(name, "old");
      const bool opens = form.constructor ? c.constructor_opens : c.opens;
      const char* content_after = form.constructor ? c.constructor_content_after : c.content_after;
      std::unique_ptr<uni::fileio> holder;
      EXPECT_EQ(form.open(holder, path(name), {.write_access = c.write_access, .text_mode = true, .truncate = c.truncate}),
                opens);
      uni::fileio& file = *holder;
      EXPECT_EQ(file.is_open(), opens);
      EXPECT_EQ(file.is_valid(), opens);
      if (opens) {
        // Every form is called with text_mode set, and the field holds it as 1.
        EXPECT_EQ(file.text_mode, 1);
        // The old content is there until the write, unless the open emptied the file.
        EXPECT_EQ(file.get_size(), std::string_view(content_after).starts_with("old") ? 3u : 0u);
        // A read-only descriptor refuses the write.
        EXPECT_EQ(file.write("new", 3), c.write_access);
      } else {
        EXPECT_EQ(file.descriptor, -1);
        EXPECT_EQ(file.opened, 0);
      }
      // Close succeeds even on an object whose open failed.
      EXPECT_TRUE(file.close());
      if (content_after == nullptr) {
        EXPECT_FALSE(exists(name));
      } else {
        EXPECT_EQ(get(name), content_after);
      }
    }
  }
}

// Only a name where nothing stands is created: an existing file keeps its content, and a link,
// even a dangling one, is never followed to create its target.
TEST_F(FileioTest, CreateNewTakesOnlyAFreeName) {
  put("old", "old");
  // The link points at "target", which does not exist.
  ASSERT_EQ(symlink(path("target").c_str(), path("dangling").c_str()), 0);
  ASSERT_EQ(mkdir(path("folder").c_str(), 0755), 0);
  struct Case {
    const char* name;
    bool created;
  };
  for (const Case& c : {Case{"fresh", true}, Case{"old", false}, Case{"dangling", false}, Case{"folder", false}}) {
    SCOPED_TRACE(c.name);
    uni::fileio file;
    EXPECT_EQ(file.create_new_utf8(path(c.name), {}), c.created);
    EXPECT_EQ(file.is_open(), c.created);
    if (c.created) {
      EXPECT_TRUE(file.write("new", 3));
      EXPECT_TRUE(file.close());
      EXPECT_EQ(get(c.name), "new");
    }
  }
  EXPECT_EQ(get("old"), "old");
  // Proves that create_new did not follow the dangling link to create its target.
  EXPECT_FALSE(exists("target"));
}

TEST_F(FileioTest, CreatedFilesFollowTheUmask) {
  // The umask is process-wide, so it is set just for the constructor and restored before any check
  // can end the test early. With 022, the created file must show 0644.
  mode_t previous = umask(022);
  uni::fileio file(path("made"), {.write_access = true, .truncate = true});
  umask(previous);
  ASSERT_TRUE(file.is_open());
  struct stat st {};
  ASSERT_EQ(::stat(path("made").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

TEST_F(FileioTest, NamesAreStoredWithoutTrailingSeparatorsAndNeverShortened) {
  put("data", "x");
  uni::fileio file;
  // The two trailing separators are dropped from the stored name.
  ASSERT_TRUE(file.open_utf8(path("data") + "//", {.text_mode = true}));
  const std::string data = path("data");
  EXPECT_EQ(file.name, std::wstring(data.begin(), data.end()));

  // Each bad name lies next to an existing file that a shortened or replaced name would hit.
  put("a", "a");
  put("a\xEF\xBF\xBD", "replacement character");
  file.close();
  // A trailing 0xFF byte is not valid UTF-8. An open that dropped or replaced it would reach one
  // of the neighbouring files, so it must be refused.
  EXPECT_FALSE(file.open_utf8(path("a") + "\xFF", {.text_mode = true})) << "invalid UTF-8";
  // 0xC3 starts a two-byte sequence, and nothing follows it.
  EXPECT_FALSE(file.open_utf8(path("a") + "\xC3", {.text_mode = true})) << "cut sequence";
  std::wstring wide_dir(dir_.begin(), dir_.end());
  // A NUL would cut the system's name to ".../a", an existing file.
  EXPECT_FALSE(file.open(wide_dir + L"/a" + std::wstring(1, L'\0') + L"b", {.text_mode = true}))
      << "NUL inside the name";
  // 0x110000 lies beyond the Unicode range.
  EXPECT_FALSE(file.open(wide_dir + L"/a" + std::wstring(1, static_cast<wchar_t>(0x110000)), {.text_mode = true}))
      << "a character without a UTF-8 form";
  // The empty name and a name made only of separators are refused too.
  EXPECT_FALSE(file.open_utf8("", {.text_mode = true}));
  EXPECT_FALSE(file.open_utf8("///", {.text_mode = true}));
  // The earlier close and every refused open leave nothing open.
  EXPECT_FALSE(file.is_open());
}

TEST_F(FileioTest, ReopeningClosesTheOldFileAfterDrainingItsStream) {
  put("second", "2");
  uni::fileio file(path("first"), {.write_access = true, .truncate = true});
  ASSERT_TRUE(file.is_open());
  std::ostream* out = file.get_output_stream();
  ASSERT_NE(out, nullptr);
  *out << "pending";
  // The stream buffers, so nothing has reached the disk yet.
  EXPECT_EQ(get("first"), "");
  // The reopen drains the stream into "first" and closes that file before opening "second".
  ASSERT_TRUE(file.open_utf8(path("second"), {.text_mode = true}));
  EXPECT_EQ(get("first"), "pending");
  EXPECT_EQ(file.output, nullptr);
  // The flags now come from the new open: read-only, text mode, and the one-byte size of "2".
  EXPECT_EQ(file.write_access, 0);
  EXPECT_EQ(file.text_mode, 1);
  EXPECT_EQ(file.get_size(), 1u);
}

TEST_F(FileioTest, SpecialFiles) {
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  uni::fileio file;
  // Opening a FIFO for reading would block until a writer appears, so it is refused without
  // waiting.
  EXPECT_FALSE(file.open_utf8(path("fifo"), {.text_mode = true})) << "a FIFO is refused, at once";

  ASSERT_TRUE(file.open_utf8(dir_, {.text_mode = true})) << "a folder opens";
  EXPECT_EQ(file.get_size(), 0u) << "and holds no bytes";

  put("empty", "");
  ASSERT_TRUE(file.open_utf8(path("empty"), {.text_mode = true}));
  EXPECT_EQ(file.get_size(), 0u);

  ASSERT_TRUE(file.open_utf8("/dev/null", {.text_mode = true})) << "a device opens";
  EXPECT_EQ(file.get_size(), 0u);
}

// The read opens, with which the layers above io take a file by name, neither write nor make
// one: each reads what stands and refuses a write into it, a missing name stays missing, a FIFO
// is refused at once, and the open in a folder refuses a link at the name that the others follow.
TEST_F(FileioTest, ReadOpensNeitherWriteNorMake) {
  put("data", "old");
  ASSERT_EQ(symlink(path("data").c_str(), path("link").c_str()), 0);
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  qz_platform::dir_handle folder;
  ASSERT_TRUE(folder.open_path(dir_, true));
  const auto wide = [](const std::string& text) { return std::wstring(text.begin(), text.end()); };
  struct Form {
    const char* name;
    bool text_mode;
    bool follows_links;
    std::function<bool(uni::fileio&, const std::string&)> open;
  };
  const Form forms[] = {
      {"open_read_utf8", true, true,
       [&](uni::fileio& f, const std::string& name) { return f.open_read_utf8(path(name), true); }},
      {"open_read", false, true,
       [&](uni::fileio& f, const std::string& name) { return f.open_read(wide(path(name)), false); }},
      {"open_read_at", false, false,
       [&](uni::fileio& f, const std::string& name) { return f.open_read_at(folder, name); }},
  };
  struct Case {
    const char* name;
    int error;  // 0: opens, holding "old"
  };
  for (const Form& form : forms) {
    // open_read_at does not follow a link at the name, and the test expects ELOOP for it. A FIFO
    // fails with the layer's own code, refused_fifo, rather than an errno value.
    const Case cases[] = {{"data", 0},
                          {"link", form.follows_links ? 0 : ELOOP},
                          {"missing", ENOENT},
                          {"fifo", uni::fileio::refused_fifo}};
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(form.name) + ": " + c.name);
      uni::fileio file;
      EXPECT_EQ(form.open(file, c.name), c.error == 0);
      EXPECT_EQ(file.error, c.error);
      if (c.error != 0) continue;
      std::string content;
      EXPECT_TRUE(file.read_into_string(content, 3, 0));
      EXPECT_EQ(content, "old");
      // The flag passed as the second argument decides the text mode.
      EXPECT_EQ(file.text_mode, form.text_mode ? 1 : 0);
      EXPECT_EQ(file.write_access, 0);
      EXPECT_FALSE(file.write("new", 3)) << "a read-only descriptor refuses the write";
      EXPECT_TRUE(file.close());
    }
  }
  EXPECT_EQ(get("data"), "old");
  EXPECT_FALSE(exists("missing"));
}

// A failed call leaves its cause for the caller's message: the system's error number, or
// this layer's own refusal, kept through close and cleared by the next open.
TEST_F(FileioTest, AFailureKeepsItsCause) {
  put("plain", "x");
  ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
  struct failure {
    const char* name;
    // A plain function pointer, so the lambdas below capture nothing and get the folder as an
    // argument.
    bool (*attempt)(uni::fileio& file, const std::string& dir);
    int error;
    const char* text;
  };
  const failure failures[] = {
      {"missing file",
       [](uni::fileio& f, const std::string& d) { return f.open_utf8(d + "/missing", {.text_mode = true}); }, ENOENT,
       "No such file or directory"},
      {"a folder for writing",
       [](uni::fileio& f, const std::string& d) { return f.open_utf8(d, {.write_access = true}); }, EISDIR,
       "Is a directory"},
      {"under a file",
       [](uni::fileio& f, const std::string& d) {
         return f.open_utf8(d + "/plain/x", {.write_access = true, .truncate = true});
       },
       ENOTDIR, "Not a directory"},
      {"a name taken", [](uni::fileio& f, const std::string& d) { return f.create_new_utf8(d + "/plain", {}); }, EEXIST,
       "File exists"},
      {"a FIFO", [](uni::fileio& f, const std::string& d) { return f.open_utf8(d + "/fifo", {.text_mode = true}); },
       uni::fileio::refused_fifo, "it is a FIFO"},
      {"a NUL inside the name",
       [](uni::fileio& f, const std::string&) { return f.open(std::wstring(L"a\0b", 3), {.text_mode = true}); },
       uni::fileio::refused_name, "the name has no exact form the system takes"},
      {"a full device, told at close",
       [](uni::fileio& f, const std::string&) {
         // Returns true when the setup fails, so the EXPECT_FALSE in the loop flags the setup
         // instead of passing.
         if (!f.open_utf8("/dev/full", {.write_access = true})) return true;
         uni::fileio_output* out = f.get_output_stream();
         if (out == nullptr) return true;
         *out << "x";
         // The "x" sits in the stream until close flushes it, so the device's no-space error
         // surfaces from close.
         return f.close();
       },
       ENOSPC, "No space left on device"},
  };
  for (const failure& c : failures) {
    SCOPED_TRACE(c.name);
    uni::fileio file;
    EXPECT_FALSE(c.attempt(file, dir_));
    EXPECT_EQ(file.error, c.error);
    // error_text gives the system message for errno values and the layer's own wording for
    // refused_fifo and refused_name.
    EXPECT_EQ(uni::fileio::error_text(file.error), c.text);
    ASSERT_TRUE(file.open_utf8(path("plain"), {.text_mode = true}));
    EXPECT_EQ(file.error, 0);
  }
  // Zero, the value after a successful open, has no text.
  EXPECT_EQ(uni::fileio::error_text(0), "");
}

TEST_F(FileioTest, WritesGoToTheEnd) {
  uni::fileio file(path("out"), {.write_access = true, .truncate = true});
  ASSERT_TRUE(file.is_open());
  EXPECT_TRUE(file.write("abc", 3));
  EXPECT_EQ(file.seek_set(0), 0);
  // Lands after "abc", although the offset was moved to 0.
  EXPECT_TRUE(file.write("d", 1));
  // A zero-length write succeeds and a null pointer fails, while write_bytes with no bytes and
  // write_fill with a count of 0 are refused.
  EXPECT_TRUE(file.write("ignored", 0));
  EXPECT_FALSE(file.write(nullptr, 1));
  EXPECT_FALSE(file.write_bytes({}));
  EXPECT_TRUE(file.write_bytes({'e', 'f'}));
  EXPECT_FALSE(file.write_fill('z', 0));
  EXPECT_TRUE(file.write_fill('g', 1));
  EXPECT_TRUE(file.write_fill('h', 3));
  std::ostringstream empty, text;
  text << "|stream";
  EXPECT_TRUE(file.write_stream(empty));
  EXPECT_TRUE(file.write_stream(text));
  EXPECT_FALSE(file.write_format(nullptr));
  EXPECT_TRUE(file.write_format("|%s=%04d", "n", 42));
  std::string big(5000, 'x');
  // A formatted result of 5000 bytes must arrive whole.
  EXPECT_TRUE(file.write_format("%s", big.c_str()));
  // abc, d, ef, g and hhh make 10 bytes; "|stream" adds 7 and "|n=0042" 7 more, giving 24.
  EXPECT_EQ(file.get_size(), 24u + big.size());
  EXPECT_TRUE(file.close());
  EXPECT_EQ(get("out"), "abcdefghhh|stream|n=0042" + big);

  EXPECT_FALSE(file.write("x", 1)) << "closed";
  EXPECT_FALSE(file.write_format("x"));
}

// A write at the end needs no seek while the offset stays at the end; every other move of the
// offset must bring the seek back.
TEST_F(FileioTest, WritesFindTheEndAfterTheOffsetMoved) {
  struct Case {
    const char* name;
    void (*move)(uni::fileio& file);
    std::string expected;
  };
  // Whatever moved the offset, the "Z" still lands at the end. write_at overwrites in place,
  // truncate to 2 drops "cdef", and truncate to 8 pads two zero bytes before the "Z".
  const Case cases[] = {
      {"no move", [](uni::fileio&) {}, "abcdefZ"},
      {"seek_set", [](uni::fileio& f) { f.seek_set(1); }, "abcdefZ"},
      {"seek_current", [](uni::fileio& f) { f.seek_current(-3); }, "abcdefZ"},
      {"seek_end", [](uni::fileio& f) { f.seek_end(4); }, "abcdefZ"},
      {"read_at", [](uni::fileio& f) { char b[2]; u32 n = 2; f.read_at(b, n, 0); }, "abcdefZ"},
      {"read_into_string", [](uni::fileio& f) { std::string t; f.read_into_string(t, 2, 1); }, "abcdefZ"},
      {"read_next", [](uni::fileio& f) { f.seek_set(0); char b[2]; u32 n = 2; f.read_next(b, n); }, "abcdefZ"},
      {"write_at", [](uni::fileio& f) { f.write_at("X", 1, 0); }, "XbcdefZ"},
      {"shorter", [](uni::fileio& f) { f.truncate(2); }, "abZ"},
      {"longer", [](uni::fileio& f) { f.truncate(8); }, std::string("abcdef\0\0Z", 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case reopens with truncate, so it starts from an empty file.
    uni::fileio file;
    ASSERT_TRUE(file.open_utf8(path("moved"), {.write_access = true, .truncate = true}));
    EXPECT_TRUE(file.write("abc", 3));
    EXPECT_TRUE(file.write("def", 3));
    c.move(file);
    EXPECT_TRUE(file.write("Z", 1));
    EXPECT_EQ(file.get_size(), c.expected.size());
    EXPECT_TRUE(file.close());
    EXPECT_EQ(get("moved"), c.expected);
  }
}

TEST_F(FileioTest, WriteAtKeepsTheEndOfTheFile) {
  put("out", "0123456789");
  uni::fileio file;
  ASSERT_TRUE(file.open_utf8(path("out"), {.write_access = true}));
  EXPECT_TRUE(file.write_at("ab", 2, 3));
  EXPECT_EQ(file.get_size(), 10u) << "a write inside the file leaves its size";
  std::vector<u8> tail;
  // A count of 100 from offset 8 is cut to the two bytes left.
  EXPECT_TRUE(file.read_into_vector(tail, 100, 8)) << "reads still reach the end";
  EXPECT_EQ(std::string(tail.begin(), tail.end()), "89");
  // Overwrites the '9' at offset 9 and extends the file by two bytes, to 12.
  EXPECT_TRUE(file.write_bytes_at({'X', 'Y', 'Z'}, 9));
  EXPECT_EQ(file.get_size(), 12u);
  EXPECT_FALSE(file.write_bytes_at({}, 0));
  EXPECT_TRUE(file.close());
  EXPECT_EQ(get("out"), "012ab5678XYZ");
}

TEST_F(FileioTest, MemoryMode) {
  uni::fileio memory(std::vector<u8>{'a', 'b', 'c', 'd'}, {.write_access = true, .text_mode = true});
  ASSERT_TRUE(memory.is_open());
  EXPECT_EQ(memory.tell(), 4u) << "attached data is positioned at its end";
  EXPECT_FALSE(memory.open_utf8(path("x"), {.write_access = true, .text_mode = true, .truncate = true}))
      << "memory mode refuses open";

  struct Case {
    const char* name;
    const char* bytes;
    u64 offset;
    const char* expected;
  };
  // Unlike a file, a write past the end of memory leaves no zero gap: offset 9 on four bytes
  // simply appends.
  const Case cases[] = {
      {"inside", "XY", 1, "aXYd"},
      {"across the end", "XYZ", 2, "abXYZ"},
      {"at the end", "XY", 4, "abcdXY"},
      {"past the end appends without a gap", "XY", 9, "abcdXY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Re-attaching before each case starts it again from "abcd".
    ASSERT_TRUE(memory.attach_memory({'a', 'b', 'c', 'd'}, {.write_access = true, .text_mode = true}));
    EXPECT_TRUE(memory.write_at(c.bytes, static_cast<u32>(strlen(c.bytes)), c.offset));
    EXPECT_EQ(std::string(memory.memory.begin(), memory.memory.end()), c.expected);
    EXPECT_EQ(memory.get_size(), strlen(c.expected));
  }

  // Taken over rather than copied: the caller's vector is left empty.
  std::vector<u8> taken{'t', 'a', 'k', 'e', 'n'};
  ASSERT_TRUE(memory.attach_memory(std::move(taken), {.text_mode = true}));
  EXPECT_TRUE(taken.empty());
  EXPECT_EQ(std::string(memory.memory.begin(), memory.memory.end()), "taken");
  EXPECT_EQ(memory.get_size(), 5u);
  EXPECT_EQ(memory.tell(), 5u);

  // Creates three zero bytes, with the position at 0.
  ASSERT_TRUE(memory.create_memory(3, {.write_access = true, .text_mode = true}));
  EXPECT_EQ(memory.tell(), 0u);
  EXPECT_EQ(memory.memory, std::vector<u8>(3, 0));
  // The write goes to the end, not to position 0, so the size becomes 4 and the position follows
  // it.
  EXPECT_TRUE(memory.write("x", 1));
  EXPECT_EQ(memory.get_size(), 4u);
  EXPECT_EQ(memory.tell(), 4u);
  // Growing pads with zeros and moves the position back to 0.
  EXPECT_TRUE(memory.truncate(6));
  EXPECT_EQ(memory.memory, (std::vector<u8>{0, 0, 0, 'x', 0, 0}));
  EXPECT_EQ(memory.tell(), 0u);

  qz_platform::file_status status;
  // Seeded with 7 to show that stat overwrites it; memory has no inode, so it reads 0.
  status.inode = 7;
  EXPECT_TRUE(memory.stat(status));
  EXPECT_EQ(status.size, 6);
  EXPECT_EQ(status.inode, 0u);
  // Succeeds although nothing on disk is touched.
  EXPECT_TRUE(memory.set_permissions("644"));

  EXPECT_TRUE(memory.close());
  EXPECT_FALSE(memory.is_open());
  // Close also empties the memory.
  EXPECT_TRUE(memory.memory.empty());
}

TEST_F(FileioTest, Reading) {
  for (bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "memory" : "file");
    uni::fileio file;
    // Each pass opens a fresh object over the same ten digits.
    open_digits(file, in_memory);
    char buffer[16] = {};
    u32 length = 4;
    // Four bytes are asked at offset 8 of the ten; only two remain, so length drops to 2.
    EXPECT_TRUE(file.read_at(buffer, length, 8));
    EXPECT_EQ(std::string(buffer, length), "89");
    length = 4;
    EXPECT_FALSE(file.read_at(buffer, length, 10)) << "offset at the end";
    // 0x100000000 is one more than a u32 holds; the call refuses it and sets the length to 0.
    u64 wide_length = 0x100000000ull;
    EXPECT_FALSE(file.read_at_u64(buffer, wide_length, 0));
    EXPECT_EQ(wide_length, 0u);
    wide_length = 3;
    EXPECT_TRUE(file.read_at_u64(buffer, wide_length, 1));
    EXPECT_EQ(std::string(buffer, wide_length), "123");

    std::vector<u8> bytes{'k', 'e', 'e', 'p'};
    // Offset 10 is the end, so this call fails.
    EXPECT_FALSE(file.read_into_vector(bytes, 5, 10));
    EXPECT_TRUE(file.read_into_vector(bytes, 0, 2));
    EXPECT_EQ(bytes, (std::vector<u8>{'k', 'e', 'e', 'p'})) << "count 0 leaves out untouched";
    // Three bytes remain from offset 7, and they replace the vector's old content rather than
    // being added to it.
    EXPECT_TRUE(file.read_into_vector(bytes, 100, 7));
    EXPECT_EQ(bytes, (std::vector<u8>{'7', '8', '9'}));
    std::string text;
    EXPECT_TRUE(file.read_into_string(text, 3, 2));
    EXPECT_EQ(text, "234");

    EXPECT_EQ(file.seek_set(6), 6);
    length = 3;
    EXPECT_TRUE(file.read_next(buffer, length));
    EXPECT_EQ(std::string(buffer, length), "678");
    length = 3;
    // Only "9" is left, and a short read still succeeds.
    EXPECT_TRUE(file.read_next(buffer, length));
    EXPECT_EQ(std::string(buffer, length), "9");
    EXPECT_EQ(file.tell(), 10u);
  }
  uni::fileio closed;
  char byte = 0;
  u32 length = 1;
  std::vector<u8> bytes;
  EXPECT_FALSE(closed.read_at(&byte, length, 0));
  EXPECT_FALSE(closed.read_next(&byte, length));
  EXPECT_FALSE(closed.read_into_vector(bytes, 1, 0));
}

TEST_F(FileioTest, Positioning) {
  for (bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "memory" : "file");
    uni::fileio file;
    open_digits(file, in_memory);
    // seek_end counts back from the end: 3 back from 10 is 7, and 50 back stops at 0.
    EXPECT_EQ(file.seek_end(0), 10);
    EXPECT_EQ(file.tell(), 10u);
    EXPECT_EQ(file.seek_end(3), 7);
    EXPECT_EQ(file.seek_end(50), 0) << "further back than the size";
    // seek_set(4) and then seek_current(2) reach 6, and -6 from there returns to 0.
    EXPECT_EQ(file.seek_set(4), 4);
    EXPECT_EQ(file.seek_current(2), 6);
    EXPECT_EQ(file.seek_current(-6), 0);
    // Only memory mode is checked past the ends: a seek beyond the ten bytes or before 0 gives -1
    // and leaves the position where it was.
    if (in_memory) {
      EXPECT_EQ(file.seek_set(11), -1);
      EXPECT_EQ(file.seek_current(11), -1);
      EXPECT_EQ(file.seek_current(-1), -1);
      EXPECT_EQ(file.tell(), 0u);
    }
  }
  uni::fileio closed;
  EXPECT_EQ(closed.tell(), 0u);
  EXPECT_EQ(closed.seek_set(0), -1);
  EXPECT_EQ(closed.seek_current(0), -1);
  EXPECT_EQ(closed.seek_end(0), -1);
  // A closed object reports size 0, refuses the seeks with -1 and refuses to truncate.
  EXPECT_EQ(closed.query_size(), 0u);
  EXPECT_EQ(closed.refresh_size(), 0u);
  EXPECT_FALSE(closed.truncate(0));
}

TEST_F(FileioTest, SizeTruncateStatAndPermissions) {
  put("data", "0123456789");
  uni::fileio file;
  ASSERT_TRUE(file.open_utf8(path("data"), {.write_access = true}));
  EXPECT_TRUE(file.truncate(4));
  EXPECT_EQ(file.get_size(), 4u);
  EXPECT_EQ(get("data"), "0123");

  // Rewritten through the folder, not through this object.
  put("data", "0123456789AB");  // grown behind the object's back
  EXPECT_EQ(file.get_size(), 4u);
  // query_size asks the system for the current 12 bytes, while get_size keeps the stored 4 until
  // refresh_size stores the new value.
  EXPECT_EQ(file.query_size(), 12u);
  EXPECT_EQ(file.get_size(), 4u) << "query_size does not store";
  EXPECT_EQ(file.refresh_size(), 12u);
  EXPECT_EQ(file.get_size(), 12u);

  qz_platform::file_status status;
  ASSERT_TRUE(file.stat(status));
  struct stat st {};
  ASSERT_EQ(::stat(path("data").c_str(), &st), 0);
  EXPECT_EQ(status.inode, st.st_ino);
  EXPECT_EQ(status.size, 12);

  struct Case {
    const char* text;
    mode_t mode;
  };
  // An unreadable permission text such as "zz" still succeeds and clears every permission bit.
  const Case modes[] = {{"644", 0644}, {"600", 0600}, {"755", 0755}, {"zz", 0}};
  for (const Case& c : modes) {
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(file.set_permissions(c.text));
    ASSERT_EQ(::stat(path("data").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.mode);
  }
  EXPECT_TRUE(file.close());
  EXPECT_FALSE(file.set_permissions("644"));
  EXPECT_FALSE(file.stat(status));
}

TEST_F(FileioTest, OffsetsBeyondFourGigabytes) {
  // 5 GiB, that is 5368709120 bytes, does not fit in 32 bits.
  const u64 far = 5ull << 30;
  {
    int fd = ::open(path("sparse").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    // One write at that offset makes a sparse file of far + 4 bytes.
    ASSERT_EQ(pwrite(fd, "tail", 4, static_cast<off_t>(far)), 4);
    ::close(fd);
  }
  uni::fileio file;
  ASSERT_TRUE(file.open_utf8(path("sparse"), {.write_access = true}));
  // get_size holds the full 64-bit size right after the open.
  EXPECT_EQ(file.get_size(), far + 4);
  std::string text;
  EXPECT_TRUE(file.read_into_string(text, 10, far));
  EXPECT_EQ(text, "tail");
  // Replaces the 't' at far. The following write still goes to the end at far + 4, growing the
  // file to far + 5.
  EXPECT_TRUE(file.write_at("T", 1, far));
  EXPECT_TRUE(file.write("!", 1));
  EXPECT_EQ(file.get_size(), far + 5);
  char buffer[8] = {};
  u32 length = sizeof buffer;
  // Eight bytes are asked, but only the five up to the end come back.
  EXPECT_TRUE(file.read_at(buffer, length, far));
  EXPECT_EQ(std::string(buffer, length), "Tail!");
  // One back from the end at far + 5 is far + 4.
  EXPECT_EQ(file.seek_end(1), static_cast<i64>(far + 4));
}

TEST_F(FileioTest, AppendingOpens) {
  uni::fileio file;
  ASSERT_TRUE(file.open_append_utf8(path("caf\xC3\xA9.log"), {.text_mode = true})) << "created when missing";
  EXPECT_EQ(file.name, std::wstring(dir_.begin(), dir_.end()) + L"/caf\u00E9.log")
      << "the name is decoded, not widened byte by byte";
  EXPECT_TRUE(file.write("one", 3));
  EXPECT_TRUE(file.close());

  ASSERT_TRUE(file.open_append_utf8(path("caf\xC3\xA9.log"), {.text_mode = true}));
  EXPECT_EQ(file.tell(), 3u) << "positioned at the end";
  // An appending open has write access, although the mode asked for none.
  EXPECT_EQ(file.write_access, 1);
  EXPECT_TRUE(file.write("two", 3));
  EXPECT_TRUE(file.write_at("X", 1, 0)) << "appending descriptors add at the end even here";
  EXPECT_TRUE(file.close());
  // Both "two" and the "X" meant for offset 0 follow "one".
  EXPECT_EQ(get("caf\xC3\xA9.log"), "onetwoX");

  std::wstring wide = std::wstring(dir_.begin(), dir_.end()) + L"/wide.log";
  ASSERT_TRUE(file.open_append(wide, {}));
  EXPECT_TRUE(file.write("w", 1));
  EXPECT_TRUE(file.close());
  EXPECT_EQ(get("wide.log"), "w");
  EXPECT_FALSE(file.open_append_utf8("", {.text_mode = true}));
}

TEST_F(FileioTest, WriteErrorsAreReported) {
  uni::fileio full;
  ASSERT_TRUE(full.open_utf8("/dev/full", {.write_access = true}));
  EXPECT_FALSE(full.write("x", 1));
  EXPECT_FALSE(full.write_format("%d", 1));
  EXPECT_TRUE(full.close());  // nothing was pending

  // A file size limit makes the system write part of the bytes, then refuse the rest:
  // the part that arrived must not be taken for the whole.
  signal(SIGXFSZ, SIG_IGN);
  struct rlimit previous {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previous), 0);
  // Opened before the limit is set, so the truncating open is not limited.
  uni::fileio file(path("limited"), {.write_access = true, .truncate = true});
  ASSERT_TRUE(file.is_open());
  struct rlimit limited = previous;
  limited.rlim_cur = 100;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  std::string text(150, 'x');
  bool written = file.write(text.data(), static_cast<u32>(text.size()));
  // Restored before any check, so no failed expectation leaves the process limited.
  setrlimit(RLIMIT_FSIZE, &previous);
  EXPECT_FALSE(written);
  // The first 100 of the 150 bytes reached the file, and that part must not be reported as a full
  // write.
  EXPECT_EQ(get("limited").size(), 100u);
}

}  // namespace
