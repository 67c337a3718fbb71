// What the fuzz targets that run whole conversions share: a folder of the process's own for
// their files, and one conversion run in the process as telvar would run it, into a text.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "tool/csv_banner.h"
#include "tool/csv_driver.h"
#include "tool/csv_writers.h"
#include "tool/made_files.h"
#include "tool/quazel_tool_metadata.h"
#include "tool/run_setup.h"
#include "tool/tool_options.h"

namespace fuzz {

// A folder of this process's own for sources, databases and split files; removed when the
// run ends normally (a crash leaves it for the input it keeps).
inline const std::string& work_folder() {
  // Never destroyed: the handler that removes the folder runs after the statics are gone.
  static const std::string* const folder = [] {
    std::string pattern =
        (std::filesystem::exists("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/telvar_fuzz_XXXXXX");
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* made = new std::string(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(work_folder(), ignored);
    });
    return made;
  }();
  return *folder;
}

struct converted {
  bool ok = false;
  csv_conversion how = csv_conversion::failed;
  std::string text;
};

// telvar -src <source> <action...> -quiet, converted in this process into a text, the source
// read in chunks of chunk_bytes. With from_file the lines are read from the file even when the
// banner read took the whole source. Without lines_at_once every data row is cut before the
// writer takes it, as for a writer that cannot write a row straight from its line.
inline converted convert(const std::string& source, const std::vector<std::string>& action,
                         u32 chunk_bytes = uni::fileio::default_chunk_bytes, bool from_file = false,
                         bool lines_at_once = true) {
  std::vector<std::string> args = {"telvar", "-src", source, "-quiet"};
  args.insert(args.end(), action.begin(), action.end());
  quazel_tool_metadata ctx;
  ctx.status_display = 0;
  source_banner named_source;
  made_files made;  // what the set-up makes stays, as the library would have made it
  converted result;
  if (!parse_tool_options(ctx, args, "ver: 1") || !set_up_run(ctx, args, named_source, made) || !named_source.reading) {
    return result;
  }
  std::ostringstream out;
  const csv_writer_hooks* writer = active_csv_writer(ctx);
  csv_writer_hooks cutting;
  if (writer != nullptr && !lines_at_once) {
    cutting = *writer;
    cutting.write_line = nullptr;
    writer = &cutting;
  }
  result.how = convert_csv_file(out, ctx, writer, chunk_bytes,
                                from_file ? nullptr : &named_source.whole_source)
                   .how;
  result.ok = result.how == csv_conversion::converted;
  result.text = out.str();
  return result;
}

}  // namespace fuzz
