// The run context of telvar: the generic parameter set plus the tool's own settings, what the
// banner reader learned of the current source (banner), and the state the driver and the
// writers keep while they convert it (conversion, which holds how the current group's rows are
// laid out). main owns the one object of a run and passes it by reference to every part but
// the writers, which get the parts they use (their types are in conversion_state.h).
//
// Names a newcomer meets in the tool layer, and what they stand for:
//   quazel_tool_metadata       the run: one object from the command line to the exit status.
//   cmd_params                 the framework's parameter set (framework/cmdline), the base of
//                              the run; the options every tool of the family shares.
//   quazel_options             ctx.options: the tool's own options, set by the option parser
//                              (set_up_run completes three of them from the "-src" banner) and
//                              only read by every part after it.
//   csv_conversion_state       ctx.conversion: the dispatcher's part (csv_group_state: columns,
//                              layout, output), the writers' shared part (csv_writer_shared:
//                              tags, titles) and each writer's own state; the per-source
//                              parts go back to their defaults before each source, the rest
//                              (group_counter, out) runs on across the sources.
//   clear_find_signature_vars  the per-source reset, before a source's banner is read.
//   parsed_banner              what the banner reader found in the source's first lines.
//   group / group_layout       a header row and the rows under it; a source may hold several,
//                              each titled by banner lines ("tags") before its header row.
//   tag_instr                  one banner tag of the producing tool: a line it starts, or a
//                              column it names, and what each writer does with it.
//   csv_writer_hooks           a writer's entry points, called by the dispatcher (csv_driver).
//                              A hook is handed only the parts it uses: what it reads as
//                              const (csv_writer_input: the cmd_params base, options, banner)
//                              and csv_writer_parts (the dispatcher's part const, the shared
//                              part and the writer's own state, never another's: the
//                              database is the SQLite writer's, the split state the split
//                              writer's). None sees the whole run context.
//   csv_writer_input           input.params, input.options, input.banner: the read-only view
//                              the dispatcher makes once per conversion (writer_input()).
//   csv_writer_outputs         outputs.database, outputs.split (writer_outputs()): held by the
//                              dispatcher, each handed only to its writer as its own state.
//   csv_dispatch               the dispatcher's state for one source's conversion.
//   extra columns              banner values ("Hive Location: ...") appended to every row.
//   overflow                   the last column of the SQLite table or split file, which takes
//                              a row's surplus fields.
//   bodyfile, csvl2t           two fixed file layouts some tools write instead of a banner.
//   sqlite_state, split_state  the database of the run, and the split writer's files.
#pragma once

#include <memory>

#include "framework/cmdline/qz_cmd_params.h"
#include "tool/conversion_state.h"

// The database is known here by name only: the writers that never touch it do not compile the
// SQLite library's header.
class sqlite_cmd_params;

class quazel_tool_metadata : public cmd_params {
 public:
  // The parameter set with the current time as run time and a message stream; then clear().
  quazel_tool_metadata();
  // Destroys the split state (closing its files) first; the database closes with sqlite_state.
  ~quazel_tool_metadata() override;

  // Every field back to its default, the cmd_params base and the SQLite member included.
  // Meant for construction: a split state already held is dropped.
  void clear();
  // The per-source reset before a source's banner is read: the source fields go back to their
  // defaults, as do the source columns of the base and the SQLite member's run record and
  // connection runtime; the run fields, split_state and the open database stay.
  void clear_find_signature_vars();

  // What the writers read of the run: the generic options, the tool's own and the banner.
  csv_writer_input writer_input() const { return {*this, options, banner}; }
  // The outputs the SQLite and split writers change: the database and the split state.
  csv_writer_outputs writer_outputs();

  quazel_options options;             // the tool's own options, as the option parser set them
  parsed_banner banner;               // of the current source; only the banner reader writes it
  csv_conversion_state conversion;    // what the driver and the writers keep while converting
  std::unique_ptr<csv_split::split_metadata> split_state;  // "-split_into_files" only
  // The sources of the run taken so far: their conversion began and they were not refused
  // before their first row (take_source, file_loop.cpp).
  u64 sources_accepted = 0;
  // "-pipe" and "-enumdir": the "-dst" folder, opened once as the run is set up; every document
  // of the loop is made inside it (make_destination_folder).
  qz_platform::dir_handle dst_folder;

 private:
  std::unique_ptr<sqlite_cmd_params> sqlite_store_;  // made with the context, never null

 public:
  // The database of the run ("-csv_to_sqlite", the table export and listings), and the run
  // record the SQLite writer fills for each source.
  sqlite_cmd_params& sqlite_state;
};
