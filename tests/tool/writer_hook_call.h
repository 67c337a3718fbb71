// A writer's hook called as the dispatcher calls it, for the tests that drive a writer by hand:
// the hook gets the parts of the run context it takes, made from ctx at the call.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tool/csv_writer_rules.h"
#include "tool/quazel_tool_metadata.h"

// hook(args..., input, conversion, outputs); banner_begin's hooks get (input, outputs) alone.
template <typename... Params, typename... Args>
int call_hook(int (*hook)(Params...), quazel_tool_metadata& ctx, Args&&... args) {
  const csv_writer_input input = ctx.writer_input();
  csv_writer_outputs outputs = ctx.writer_outputs();
  if constexpr (sizeof...(Params) == 2) {
    return hook(input, outputs);
  } else {
    return hook(std::forward<Args>(args)..., input, ctx.conversion, outputs);
  }
}

// A write_row hook called with its cells held in strings, as views of them.
template <class Out>
int call_hook(int (*hook)(std::ostream&, std::vector<std::string_view>&, const csv_writer_input&,
                          csv_conversion_state&, csv_writer_outputs&),
              quazel_tool_metadata& ctx, Out& out, std::vector<std::string>& cells) {
  std::vector<std::string_view> views(cells.begin(), cells.end());
  const csv_writer_input input = ctx.writer_input();
  csv_writer_outputs outputs = ctx.writer_outputs();
  return hook(out, views, input, ctx.conversion, outputs);
}
