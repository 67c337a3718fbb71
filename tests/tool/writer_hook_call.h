// A writer's hook called as the dispatcher calls it, for the tests that drive a writer by hand:
// the hook gets the parts of the run context it takes, made from ctx at the call.
#pragma once

#include <utility>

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
