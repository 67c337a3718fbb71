// The results stream of a run: the "-out" file, or standard output written through one 256 KiB
// buffer in large writes. What a conversion or a listing writes there arrives only when the
// stream is finished; a reader of standard output that went away (EPIPE) ends the run at once,
// quietly, with status 0. The writers mark the end of each whole row in the stream's buffer: an
// output whose write failed is cut back to its last whole row where it can be cut.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "framework/cmdline/qz_step_outcome.h"
#include "framework/io/uni_fileio.h"

class made_files;
class quazel_tool_metadata;
class stdout_results;

// Why a source is refused that is the results file of this run.
inline constexpr const char* results_file_reason = "it is the results file of this run";

// The results stream of the run: the "-out" file, or standard output.
struct results_stream {
  results_stream();
  ~results_stream();

  // Writes everything pending (closing the "-out" file, emptied first when that was left to
  // the end). When not all of it arrived, what did is cut back to its last whole row where the
  // output is a regular file (the "-out" file, or standard output written into a file of its
  // own), and the failure is "prob writing <name>: <why>; <name> is incomplete" (": <why>" left
  // out when the cause is not known; "; ... is incomplete" too when only the emptying failed;
  // "... and ends in part of a row: <why the cut failed>" when the cut failed). A write that a
  // noted signal cut short fails with nothing to say: the run tells the interruption.
  step_outcome finish();
  // Takes back what a source refused before any of its rows wrote into the stream: nothing of it
  // reaches the "-out" file or standard output, where what reached them can still be cut off.
  void discard();
  // A loop's "-out" file is not emptied: one of the run's sources named it. What the run writes
  // into it follows what it holds.
  void keep_what_stood();

  uni::fileio file;
  std::unique_ptr<stdout_results> console;
  std::ostream* stream = nullptr;
  std::string name;  // as messages name it: the "-out" path or "standard output"
  // The "-out" file was opened as it was and is emptied once the run took a source (a file
  // loop's): right before the first byte the run writes into it, or at the end.
  bool empty_when_finished = false;
};

// Opens the results stream: the "-out" file, else (also when the run writes nothing into the
// "-out" file, ctx.out_unused, which stays as it stands) standard output. The file is opened as every
// output is (open_output_file: never through a link at its name; a regular file of one name, or
// a device) and judged against the run's own files, then entered among them; one this open made
// goes into made. It is emptied unless "-append" (ctx.options.append). A failure, with the
// message for the caller to print, when the file cannot be opened or is one of the run's files.
// A file loop meets its sources one by one: it empties an existing file only once it took a
// source, right before the first byte of its text goes in (documents beside "-sqlite") or at
// its end, and not at all when one of its sources is that file, which its text then follows.
// A loop that takes no source leaves the file as it stood.
step_outcome open_results(quazel_tool_metadata& ctx, results_stream& results, made_files& made);
