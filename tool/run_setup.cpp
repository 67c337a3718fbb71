#include "tool/run_setup.h"

#include <cerrno>
#include <new>

#include "framework/cmdline/qz_console.h"
#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/io/qz_output_file.h"
#include "framework/io/qz_platform.h"
#include "framework/io/uni_fileio.h"
#include "framework/text/uni_unicode.h"
#include "sqlite_store/sqlite_artifact.h"
#include "sqlite_store/sqlite_wrapper.h"
#include "tool/csv_banner.h"
#include "tool/csv_split_state.h"
#include "tool/made_files.h"
#include "tool/quazel_tool_metadata.h"
#include "tool/tool_options.h"
#include "tool/tool_report.h"

namespace {

// Why the folder path could not be made, error being what the attempt left in errno. "File
// exists" says only that something stands in the way: a look at the path says what.
std::string folder_refusal(const std::string& path, int error) {
  if (error != EEXIST) return uni::fileio::error_text(error);
  qz_platform::file_status status;
  if (qz_platform::path_status(path, status)) return status.is_directory() ? std::string() : "it is not a folder";
  return uni::fileio::error_text(errno);
}

// Makes or judges the "-csv_to_sqlite" database (made_files::make_database): a failure when
// what stands at its name may not be written, or the file made here failed, for the caller to
// print. Another run holding the file, or a database that cannot be made here, is left to the
// library's open to tell. The file
// judged is the one the store may write: the library opens it by name, and refuses another.
step_outcome make_database(quazel_tool_metadata& ctx, made_files& made) {
  const output_outcome opened = made.make_database(ctx.sqlite_path, true, &ctx.own_files);
  ctx.sqlite_state.judged_file = opened.identity;
  // A file the open made and then failed on (its status could not be read) the library would
  // make again, unknown to the run.
  const bool refused_failure = opened.error == uni::fileio::refused_fifo ||
                               opened.error == uni::fileio::refused_socket || opened.created;
  const bool refused = opened.how == output_open::is_input || opened.how == output_open::refused ||
                       (opened.how == output_open::failed && refused_failure);
  if (!refused) return step_outcome::success();
  return step_outcome::failure("prob opening " + escape_invalid_utf8(ctx.sqlite_path) + " as the database, aborting" +
                               reason_suffix(output_open_reason(opened)) + "\n");
}

// Enters the database at path, and the files the library keeps beside the file its name finally
// leads to, among the run's own files as role.
void enter_database(quazel_tool_metadata& ctx, const std::string& path, const char* role) {
  const std::string database = qz_platform::final_path(path);
  ctx.own_files.add_path(database, role);
  for (const char* suffix : database_companion_suffixes) ctx.own_files.add_path(database + suffix, role);
}

}  // namespace

bool set_up_run(quazel_tool_metadata& ctx, const std::vector<std::string>& args, source_banner& named_source,
                made_files& made) {
  // The folders of a file loop are refused as its options are: before any source is read.
  if (ctx.enumdir_given && !ctx.pipe && !report_outcome(ctx, check_walk_root(walk_root(ctx), ctx.enumdir_path))) {
    return false;
  }
  if ((ctx.pipe || ctx.enumdir_given) && !report_outcome(ctx, make_destination_folder(ctx))) return false;

  // The source's banner comes before the database: a run record made for a source without a
  // banner keeps what the database's opening gives it (the command line, the host).
  if (!ctx.options.csv_source.empty()) {
    // A banner that cannot be read is refused by the conversion.
    read_source_banner(ctx, ctx.options.csv_source, named_source,
                       ctx.pipe || ctx.enumdir_given ? other_source_role : source_role);
    if (ctx.options.split) {
      if (ctx.options.new_separator.empty()) ctx.options.new_separator = ctx.banner.separator;
      if (!ctx.banner.banner_found) ctx.options.raw = 1;
    }
    if (ctx.options.grp_like_formats && ctx.banner.banner_found && !ctx.banner.is_bodyfile && !ctx.banner.is_csvl2t) {
      ctx.options.grp_like_formats = 0;
      report(ctx,
             "Warning: option [-grp_like_formats] only available with quazel [csvl2t or bodyfile] generated "
             "output\n");
    }
  }

  // The database is made here, empty, rather than by the library as it opens it, so that the
  // run knows it as its own; one that stands is judged as every output is.
  if (ctx.options.to_sqlite && !report_outcome(ctx, make_database(ctx, made))) return false;

  // The store's messages reach standard error as every other: through the console. Code that
  // sees only the parameter set finds the run's database through it.
  ctx.sqlite_params = &ctx.sqlite_state;
  ctx.sqlite_state.set_message_sink(console_vprintf);
  if (!report_outcome(ctx, ctx.sqlite_state.init_from_cmdline(args, std::string(), ctx))) return false;
  // The SQLite setup makes "|" the separator of a run with a database.
  set_run_separator(ctx);
  if (!ctx.options.sqlite_source.empty()) enter_database(ctx, ctx.options.sqlite_source, database_read_role);
  if (ctx.options.to_sqlite) enter_database(ctx, ctx.sqlite_path, database_written_role);
  if (!report_outcome(ctx, enter_diags_log(ctx))) return false;

  if (ctx.options.split) {
    ctx.split_state.reset(new (std::nothrow) csv_split::split_metadata());
    if (!ctx.split_state) return false;
  }
  return true;
}

void read_source_banner(quazel_tool_metadata& ctx, const std::string& path, source_banner& banner, const char* role) {
  banner.reading = read_csv_banner(ctx, path, &banner.whole_source);
  if (ctx.banner.source_identity != file_identity{0, 0}) ctx.own_files.add(ctx.banner.source_identity, role);
  if (!banner.reading.failure.empty()) report(ctx, "%s", banner.reading.failure.c_str());
}

std::string walk_root(const quazel_tool_metadata& ctx) {
  std::string root = ctx.enumdir_path;
  if (!root.empty() && root.find('/') == std::string::npos) root += '/';
  return root;
}

step_outcome check_walk_root(const std::string& root, const std::string& given) {
  const auto refused = [&given](const std::string& reason) {
    return step_outcome::failure("prob reading folder " + escape_invalid_utf8(given) + reason_suffix(reason) + "\n");
  };
  if (root.empty()) return step_outcome::failure("prob reading folder: -enumdir names none\n");
  if (!is_valid_utf8(root)) return refused("name is not valid UTF-8");
  if (root.find_first_of("*?") != std::string::npos) return step_outcome::success();
  qz_platform::file_status folder;
  if (!qz_platform::path_status(root, folder)) return refused(uni::fileio::error_text(errno));
  if (folder.is_directory()) return step_outcome::success();
  return refused("it is not a folder");
}

step_outcome make_destination_folder(quazel_tool_metadata& ctx) {
  // Under "-csv_to_sqlite" the destination is the database file, not a folder.
  if (ctx.options.to_sqlite) return step_outcome::success();
  errno = 0;
  if (open_folder_made(ctx.options.dst, ctx.dst_folder)) return step_outcome::success();
  const int error = errno;
  return step_outcome::failure("prob creating destination folder: " + escape_invalid_utf8(ctx.options.dst) +
                               reason_suffix(folder_refusal(ctx.options.dst, error)) + "\n");
}
