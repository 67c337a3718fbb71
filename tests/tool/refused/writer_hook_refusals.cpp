// Hooks that the hook table must refuse to take: each case, chosen by REFUSED_HOOK, enters one
// into a writer's table through writer_hook and must not compile (tests/CMakeLists.txt runs the
// compiler on it and expects the table's own refusal). Case 0 is a writer's hook as it should
// be, and must compile: it shows that the refusals come from the hooks and not from the file.
#include "tool/csv_writer_rules.h"

namespace {

#if REFUSED_HOOK == 0
// The parts of the writer's own state: taken.
int own_parts(const std::string&, const csv_writer_input&, const csv_writer_parts<html_writer_state>&) { return 1; }
constexpr auto entry = writer_hook<own_parts>;
#elif REFUSED_HOOK == 1
// The whole call: every writer's state and the outputs.
int whole_call(const std::string&, const csv_writer_input&, const csv_writer_call&) { return 1; }
constexpr auto entry = writer_hook<whole_call>;
#elif REFUSED_HOOK == 2
// Its own parts, and the outputs (the database and the split state) beside them.
int own_parts_and_outputs(const std::string&, const csv_writer_input&, const csv_writer_parts<html_writer_state>&,
                          csv_writer_outputs&) {
  return 1;
}
constexpr auto entry = writer_hook<own_parts_and_outputs>;
#elif REFUSED_HOOK == 3
// Its own parts and another writer's.
int two_writers(const std::string&, const csv_writer_input&, const csv_writer_parts<html_writer_state>&,
                const csv_writer_parts<json_writer_state>&) {
  return 1;
}
constexpr auto entry = writer_hook<two_writers>;
#elif REFUSED_HOOK == 4
// Parts holding every writer's state as its own.
int every_state(const std::string&, const csv_writer_input&, const csv_writer_parts<csv_writer_states>&) { return 1; }
constexpr auto entry = writer_hook<every_state>;
#elif REFUSED_HOOK == 5
// Another writer's state, taken bare.
int bare_state(const std::string&, const csv_writer_input&, json_writer_state&) { return 1; }
constexpr auto entry = writer_hook<bare_state>;
#endif

}  // namespace

// The short_row slot of a table: the entry must be one of a hook the table takes.
int (*const short_row_slot)(const std::string&, const csv_writer_input&, const csv_writer_call&) = entry;
