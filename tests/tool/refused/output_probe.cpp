// Calls every function that the output rule refuses above the io layer (scripts/output_rule.py):
// compiled as a module of tool/ and never linked, it is what a module that writes, makes or
// removes a file past framework/io/qz_output_file looks like to the rule. The test
// tool_output_rule_probe requires each rule to refuse a call of this object, and nothing else.
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "framework/io/qz_platform.h"
#include "framework/io/qz_portable_dir.h"
#include "framework/io/qz_text_files.h"
#include "framework/io/uni_file_utils.h"
#include "framework/io/uni_fileio.h"
#include "framework/io/uni_fstream.h"

// What a build with fortified sources calls in place of open and openat.
extern "C" int __open_2(const char* path, int flags);
extern "C" int __open64_2(const char* path, int flags);
extern "C" int __openat_2(int folder, const char* path, int flags);
extern "C" int __openat64_2(int folder, const char* path, int flags);

namespace {

// Takes a result, so that the calls whose results must be used compile with warnings as errors.
template <class Result>
void take(const Result&) {}

}  // namespace

// The arguments arrive as parameters and the same values go to every call; this object is never
// linked or run, so only which function each line calls matters.
void probe_c_library(const char* path, int flags, int folder, char* name_template) {
  take(open(path, flags));
  take(open64(path, flags));
  take(openat(folder, path, flags));
  take(openat64(folder, path, flags));
  take(__open_2(path, flags));
  take(__open64_2(path, flags));
  take(__openat_2(folder, path, flags));
  take(__openat64_2(folder, path, flags));
  take(creat(path, 0600));
  take(creat64(path, 0600));
  take(std::fopen(path, "w"));
  take(fopen64(path, "w"));
  // stdout is passed only so that freopen has a stream to take; nothing here is ever reopened.
  take(std::freopen(path, "w", stdout));
  take(freopen64(path, "w", stdout));
  take(truncate(path, 0));
  take(truncate64(path, 0));
  take(mkdir(path, 0700));
  take(mkdirat(folder, path, 0700));
  // S_IFREG asks mknod for a regular file, so these calls make a file and not only a device node.
  take(mknod(path, S_IFREG | 0600, 0));
  take(mknodat(folder, path, S_IFREG | 0600, 0));
  take(mkfifo(path, 0600));
  take(mkfifoat(folder, path, 0600));
  // Both ends of each link use the same path; the probe needs only the call, not a link that could
  // work.
  take(link(path, path));
  take(linkat(folder, path, folder, path, 0));
  take(symlink(path, path));
  take(symlinkat(path, folder, path));
  // name_template is a writable char array because the mkstemp family writes the chosen name back
  // into the template it is given.
  take(mkstemp(name_template));
  take(mkstemp64(name_template));
  take(mkostemp(name_template, 0));
  take(mkostemp64(name_template, 0));
  take(mkstemps(name_template, 0));
  take(mkstemps64(name_template, 0));
  take(mkostemps(name_template, 0, 0));
  take(mkostemps64(name_template, 0, 0));
  // mkdtemp makes a folder, not a file, from the same template.
  take(mkdtemp(name_template));
  // tmpfile takes no path, yet it still creates a file.
  take(std::tmpfile());
  take(tmpfile64());
  take(unlink(path));
  take(unlinkat(folder, path, 0));
  take(rmdir(path));
  take(std::remove(path));
  take(std::rename(path, path));
  take(renameat(folder, path, folder, path));
  take(renameat2(folder, path, folder, path, 0));
  // This call names no unlink function, only the system-call number, so the probe covers removal
  // through the raw entry point.
  take(syscall(SYS_unlink, path));
  // db starts as null so the out parameter holds a defined value; sqlite3_open creates the
  // database file when it is missing.
  sqlite3* db = nullptr;
  take(sqlite3_open(path, &db));
  take(sqlite3_open16(path, &db));
  take(sqlite3_open_v2(path, &db, flags, nullptr));
}

// Constructing a std::fstream, std::ofstream or std::ifstream with a path opens the file, so those
// three lines probe with no result to take.
void probe_cxx_library(const std::string& path) {
  std::filebuf buffer;
  take(buffer.open(path, std::ios::out));
  std::fstream both(path);
  std::ofstream out(path);
  std::ifstream in(path);
  // The std::error_code overloads report failure through failed instead of throwing.
  std::error_code failed;
  take(std::filesystem::remove(path, failed));
  take(std::filesystem::remove_all(path, failed));
  // The std::filesystem calls that return void are called bare, because take needs a value.
  std::filesystem::rename(path, path, failed);
  take(std::filesystem::create_directory(path, failed));
  take(std::filesystem::create_directories(path, failed));
  std::filesystem::create_directory_symlink(path, path, failed);
  std::filesystem::create_symlink(path, path, failed);
  std::filesystem::create_hard_link(path, path, failed);
  std::filesystem::copy(path, path, failed);
  take(std::filesystem::copy_file(path, path, failed));
  std::filesystem::copy_symlink(path, path, failed);
  std::filesystem::resize_file(path, 0, failed);
}

// These are the framework's own file calls, in their wide and UTF-8 forms, as a module outside
// framework/io would make them.
void probe_io(const std::string& path, const std::wstring& wide_path, const qz_platform::dir_handle& folder) {
  // The mode asks for writing with truncation; its other fields keep their defaults.
  const uni::fileio::open_mode write{.write_access = true, .truncate = true};
  // As with the standard streams, constructing a fileio with a path and a mode is itself an open.
  uni::fileio named(path, write);
  uni::fileio file;
  take(file.open(wide_path, write));
  take(file.open_utf8(path, write));
  take(file.open_ex(wide_path, write, false));
  take(file.open_ex_utf8(path, write, false));
  take(file.open_entry_at(folder, path, O_WRONLY, {}));
  take(file.open_append(wide_path, {}));
  take(file.open_append_utf8(path, {}));
  take(file.open_regular_no_follow(wide_path));
  take(file.open_regular_at(folder, path));
  take(file.create_new_utf8(path, {}));
  take(file.create_entry_at(folder, path, O_WRONLY, {}));
  take(file.save_as(wide_path, {}));
  take(file.save_as_utf8(path, {}));
  take(file.save_memory_to_file(path));
  qz_platform::file_status status;
  take(folder.open_entry(path, O_WRONLY));
  take(folder.open_regular(path, status));
  take(folder.open_unnamed());
  take(folder.make_folder(path));
  take(folder.remove_entry(path));
  take(folder.remove_folder(path));
  take(folder.rename_no_replace(path, folder, path));
  take(qz_platform::rename_no_replace(path, path));
  // Constructing uni::ofstream with a path opens the file, so there is no result to take.
  uni::ofstream stream(path);
  // c_stream starts as null and is passed by address to the open_cfile calls.
  FILE* c_stream = nullptr;
  take(open_cfile(&c_stream, wide_path, {}));
  take(open_cfile_write(&c_stream, wide_path, false));
  // A null buffer and a zero length are enough, since only the call is probed.
  take(write_file_make_dirs(path.c_str(), nullptr, 0));
  take(zero_file(path));
  take(wipe_file(path, false));
  take(wipe_file_w(wide_path, false));
  take(wipe_file_marked(path, {}, false));
  take(wipe_file_marked_w(wide_path, {}, false));
  take(replace_file_contents(path, nullptr, 0));
  // These text transforms take a source path and a destination path; the same path serves for
  // both.
  take(html_to_wiki_text(path.c_str(), path.c_str()));
  take(expand_tabs_file(path.c_str(), path.c_str(), 8, false));
  take(copy_html_without_scripts(path.c_str(), path.c_str(), false));
  take(remove_string_from_file(path.c_str(), "x", false));
  take(cut_tag_blocks_in_file(path.c_str(), path.c_str(), "x"));
  take(make_dir(path));
  take(make_dir_path(path));
  take(remove_file(path));
  take(rename_file(path, path, false));
  // moved is the string that both move functions take by reference.
  std::string moved;
  take(move_file_into_dir(moved, path, path));
  take(move_into_own_subdir(moved, path, nullptr, false));
}
