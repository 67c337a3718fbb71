// The banner parser, the nested-cell parser and the option parser on any input: no crash, no
// hang, and what each promises of a refusal (a nested cell without a sub-row gives no row).
// The input is a banner, then after a NUL a cell, then NUL-separated arguments.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tool/csv_banner.h"
#include "tool/csv_driver.h"
#include "tool/csv_writer_rules.h"
#include "tool/made_files.h"
#include "tool/quazel_tool_metadata.h"
#include "tool/run_setup.h"
#include "tool/tool_options.h"

namespace {

std::vector<std::string> pieces_of(const std::string& text) {
  std::vector<std::string> pieces(1);
  for (const char c : text) {
    if (c == '\0') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  return pieces;
}

// The options may create folders and files: they do so in a folder of this process's own,
// and a name that leaves it is not passed on.
void enter_work_folder() {
  static const bool entered = [] {
    std::string pattern = "/tmp/telvar_fuzz_options_XXXXXX";
    return mkdtemp(pattern.data()) != nullptr && chdir(pattern.c_str()) == 0;
  }();
  if (!entered) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_work_folder();
  const std::vector<std::string> pieces = pieces_of(std::string(reinterpret_cast<const char*>(data), size));

  quazel_tool_metadata banner_ctx;
  parse_banner_lines(banner_ctx, std::vector<u8>(pieces[0].begin(), pieces[0].end()));

  if (pieces.size() > 1) {
    const std::string& cell = pieces[1];
    std::string_view names;
    const bool found = read_nested_names(cell, "rec", names);
    // A nested cell with a sub-row has a value in its widest sub-row; the names read stand
    // inside the cell, which the writers read them from.
    if (found) fuzz::require(widest_nested_row(cell, '|') > 0, "a nested cell with a sub-row has no value");
    fuzz::require(names.empty() || (names.data() >= cell.data() && names.data() + names.size() <= cell.data() + cell.size()),
                  "nested names read from outside the cell");
  }

  std::vector<std::string> args = {"telvar"};
  for (size_t i = 2; i < pieces.size() && args.size() < 24; ++i) {
    const std::string& arg = pieces[i];
    if (arg.find('/') != std::string::npos || arg.find("..") != std::string::npos) continue;
    args.push_back(arg);
  }
  // Standard input is never read here: names come from arguments only.
  std::vector<std::string> kept;
  for (const std::string& arg : args)
    if (arg != "-pipe") kept.push_back(arg);
  quazel_tool_metadata ctx;
  ctx.status_display = 0;
  source_banner named_source;
  made_files made;  // what the set-up makes stays, as the library would have made it
  if (parse_tool_options(ctx, kept, "ver: 1")) set_up_run(ctx, kept, named_source, made);
  return 0;
}
