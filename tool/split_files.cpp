#include "tool/split_files.h"

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>
#include <vector>

#include "framework/cmdline/qz_refusal_reason.h"
#include "framework/io/qz_output_file.h"
#include "framework/io/qz_platform.h"
#include "framework/io/qz_portable_dir.h"
#include "framework/io/uni_output.h"
#include "framework/text/uni_unicode.h"
#include "tool/csv_quoted_rows.h"
#include "tool/split_lines.h"
#include "tool/tool_report.h"

namespace csv_split {

namespace {

// Every open split file holds a descriptor; beyond this many they are all closed, and a group
// that comes back appends to its file again.
constexpr size_t max_open_files = 64;

std::string file_name(const std::string& group_file) { return group_file + std::string(file_extension); }

bool listed(const std::vector<std::string>& paths, const std::string& path) {
  return std::find(paths.begin(), paths.end(), path) != paths.end();
}

bool entered_as_failed(const split_metadata& state, const std::string& path) {
  return listed(state.failed_files, path);
}

// A file or folder that another run holds, entered as failed and said so as every output of
// the run says it, once.
void record_busy(const csv_writer_input& in, split_metadata& state, const std::string& path) {
  if (entered_as_failed(state, path)) return;
  state.failed_files.push_back(path);
  report(in.params, "prob opening %s for writing: another run is writing it\n", escape_invalid_utf8(path).c_str());
}

// "a", "a and b", "a, b and c".
std::string name_list(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// Whether the split file at path may stand in the folder (a link there counts, wherever it
// leads, and so does one that cannot be looked at): a file that was never made is not one that
// lacks rows.
bool file_exists(const split_metadata& state, const std::string& path) {
  qz_platform::file_status status;
  if (state.folder.handle.is_open()) {
    return state.folder.handle.entry_status(path.substr(path.rfind('/') + 1), status) || errno != ENOENT;
  }
  return qz_platform::link_status(path, status) || errno != ENOENT;
}

// A file appended to that does not end in a line end holds bytes that are not a whole row (the
// remains of a row that a run was cut off in while it wrote, or whatever another program left):
// they are cut off back to its last whole row, and said, so that the rows appended now never
// continue them. False when that failed: the file is entered as failed. The file is a regular
// one, as its open judged it, of the size that open found.
bool cut_unfinished_row(const csv_writer_input& in, split_metadata& state, uni::fileio& file,
                        const std::string& path) {
  const u64 size = file.get_size();
  if (size == 0) return true;
  std::string last;
  if (file.read_into_string(last, 1, size - 1) && last == "\n") return true;
  u64 whole = 0;
  if (last.size() != 1 ||
      !csv_split_whole_rows_length(file, size, cell_separator_char(value_rules_for(in, state).separator), whole,
                                   write_piece_bytes) ||
      !uni::cut_file_back(file, whole)) {
    const std::string why = uni::fileio::error_text(file.error);
    record_failure(in, state, path, "it ends in part of a row that could not be cut off" + (why.empty() ? "" : ": " + why));
    return false;
  }
  report(in.params, "note: %s ended in %llu bytes that are not a whole row; they were cut off\n",
         escape_invalid_utf8(path).c_str(), static_cast<unsigned long long>(size - whole));
  return true;
}

// Opens the current group's file at path in the folder held open (by its path while none is):
// appended to when it exists, created when it does not, locked while it is open so that no
// other program appends to it meanwhile (their rows would overwrite each other's), and its
// unfinished last row cut off. Null when it cannot be opened, another program holds it or its
// end cannot be cut (entered as failed), or the folder was removed.
std::unique_ptr<uni::fileio> open_split_file(const csv_writer_input& in, split_metadata& state,
                                             const std::string& path) {
  std::unique_ptr<uni::fileio> file(new (std::nothrow) uni::fileio());
  // Never emptied: a file of earlier runs is appended to. Opened as every output is, never
  // through a link at its name.
  const output_file_rules rules{.inputs = &in.params.own_files, .empty = false};
  output_outcome opened;
  if (file) {
    opened = state.folder.handle.is_open()
                 ? open_output_file_at(*file, state.folder.handle, file_name(state.group_file), rules)
                 : open_output_file(*file, path, rules);
  }
  if (!file || opened.how != output_open::opened) {
    if (file) file->close();
    // A folder removed says it for every file; one whose status cannot be read leaves this
    // file's failure to be said as well.
    if (look_at_folder(in, state) == folder_look::removed) {
      rows_gone_with_folder(state);
      return nullptr;
    }
    if (opened.how == output_open::busy) {
      record_busy(in, state, path);
    } else {
      record_failure(in, state, path, file ? output_open_reason(opened) : uni::fileio::error_text(ENOMEM));
    }
    return nullptr;
  }
  if (!cut_unfinished_row(in, state, *file, path)) {
    file->close();
    return nullptr;
  }
  return file;
}

}  // namespace

std::string split_file_path(const csv_writer_input& in, const std::string& group_file) {
  std::string path = in.options.dst;
  if (path.empty() || path.back() != '/') path += '/';
  path += file_name(group_file);
  return path;
}

void record_failure(const csv_writer_input& in, split_metadata& state, const std::string& path,
                    const std::string& reason) {
  if (entered_as_failed(state, path)) return;
  state.failed_files.push_back(path);
  report(in.params, "prob writing %s%s\n", escape_invalid_utf8(path).c_str(), reason_suffix(reason).c_str());
}

void record_batch_failure(const csv_writer_input& in, split_metadata& state, const std::string& path,
                          u64 first_row, const batch_failure& failure) {
  record_failure(in, state, path, uni::fileio::error_text(failure.error));
  stop_source(state, first_row);
  if (failure.kept) state.losses.in_doubt = true;
}

void stop_source(split_metadata& state, u64 first_row) {
  if (state.losses.stopped_at == 0) state.losses.stopped_at = std::max<u64>(first_row, 1);
}

u64 first_pending_row(const split_metadata& state) {
  return state.losses.rows - state.pending.rows.size() + 1;
}

void note_short_file(split_metadata& state, const std::string& path) {
  if (!listed(state.losses.short_files, path)) state.losses.short_files.push_back(path);
}

void note_short_file(const csv_writer_input& in, split_metadata& state) {
  note_short_file(state, split_file_path(in, state.group_file));
}

// Whether the run may write into the "-dst" folder. The folder is opened once in the run, at its
// first source when it exists, else made (with make) before the run's first file there; every
// split file is then opened in the folder held open, never by its path, so that a folder that is
// renamed keeps the run's files together and one that is removed is never made again
// (look_at_folder). Its lock is taken through it and held to the run's end, over all the run's
// sources, so that two split runs never write one folder at once: the run that is refused writes
// nothing there (reported once, the folder entered as failed). A folder whose file system keeps
// no locks is written under the files' own locks alone; one that cannot be made or opened is
// tried again at the next file, the files opened by their paths (each failure said with its file).
bool folder_writable(const csv_writer_input& in, split_metadata& state, bool make) {
  if (!state.folder.handle.is_open()) {
    if (make) {
      open_folder_made(in.options.dst, state.folder.handle);
    } else {
      state.folder.handle.open_path(in.options.dst, true);
    }
  }
  // A file loop hands the folder it opened as the run was set up; its lock is taken here all the
  // same, once.
  if (state.folder.handle.is_open() && state.folder.lock_state == folder_lock::outcome::missing) {
    state.folder.lock_state = state.folder.lock.take(state.folder.handle);
    if (state.folder.lock_state == folder_lock::outcome::held_elsewhere) {
      record_busy(in, state, in.options.dst);
      state.losses.folder_refused = true;
    }
  }
  return state.folder.lock_state != folder_lock::outcome::held_elsewhere;
}

folder_look look_at_folder(const csv_writer_input& in, split_metadata& state) {
  if (state.folder.removed) return folder_look::removed;
  if (state.folder.unreadable) return folder_look::unreadable;
  if (!state.folder.handle.is_open()) return folder_look::stands;
  qz_platform::file_status status;
  if (state.folder.handle.status(status)) {
    if (status.link_count != 0) return folder_look::stands;
    state.folder.removed = true;
    state.failed_files.push_back(in.options.dst);
    report(in.params,
           "prob writing rows into %s: the folder was removed while the run wrote into it; the rows it held are "
           "gone, and no more are written\n",
           escape_invalid_utf8(in.options.dst).c_str());
    return folder_look::removed;
  }
  const std::string why = uni::fileio::error_text(errno);
  state.folder.unreadable = true;
  state.failed_files.push_back(in.options.dst);
  report(in.params,
         "prob writing rows into %s: its status could not be read, and no more rows are written into it: %s\n",
         escape_invalid_utf8(in.options.dst).c_str(), why.c_str());
  return folder_look::unreadable;
}

void rows_gone_with_folder(split_metadata& state) {
  const u64 rows = state.losses.rows;
  state.losses = source_losses();
  state.losses.rows = rows;
  state.losses.stopped_at = 1;
}

// A folder removed took every row of the source with it (rows_gone_with_folder); one whose
// status could not be read keeps the rows written, and the source stops at its first row not
// written, once the batches in hand are taken back.
bool folder_lost(const csv_writer_input& in, split_metadata& state) {
  switch (look_at_folder(in, state)) {
    case folder_look::stands:
      return false;
    case folder_look::removed:
      rows_gone_with_folder(state);
      return true;
    case folder_look::unreadable:
      break;
  }
  finish_writing(in, state);
  stop_source(state, first_pending_row(state));
  return true;
}

uni::fileio* open_group_file(const csv_writer_input& in, const split_metadata& state) {
  const auto found = state.folder.file_index.find(state.group_file);
  if (found == state.folder.file_index.end() || found->second >= state.folder.files.size()) return nullptr;
  uni::fileio* file = state.folder.files[found->second].get();
  if (file == nullptr || !file->is_open() || entered_as_failed(state, split_file_path(in, state.group_file))) {
    return nullptr;
  }
  return file;
}

// A file entered as failed is never tried again in the run: its group's later rows would follow
// a hole.
uni::fileio* group_file_of(const csv_writer_input& in, split_metadata& state, bool& is_new) {
  is_new = false;
  const std::string path = split_file_path(in, state.group_file);
  if (entered_as_failed(state, path)) return nullptr;
  const auto found = state.folder.file_index.find(state.group_file);
  if (found != state.folder.file_index.end()) {
    return found->second < state.folder.files.size() ? state.folder.files[found->second].get() : nullptr;
  }
  if (state.folder.files.size() >= max_open_files) close_split_files(in, state);

  if (!folder_writable(in, state, true)) {
    stop_source(state, first_pending_row(state));
    return nullptr;
  }
  std::unique_ptr<uni::fileio> file = open_split_file(in, state, path);
  if (!file) return nullptr;
  // A file left empty has no header line either.
  is_new = file->get_size() == 0;
  // Rows that stood in the file before the run gets them: a second run of the same sources
  // into one folder would hold every row twice.
  if (state.files_met.insert(state.group_file).second && !is_new) ++state.files_held_before;
  state.folder.file_index[state.group_file] = state.folder.files.size();
  state.folder.files.push_back(std::move(file));
  return state.folder.files.back().get();
}

// A batch queued behind one that failed never ran: its rows come after the row the source
// stopped at, and leave their file short.
bool finish_writing(const csv_writer_input& in, split_metadata& state, size_t keep) {
  bool written = true;
  state.ring.take_back(keep, [&](const handed_batch& batch) {
    if (!written) {
      note_short_file(state, batch.path);
    } else if (batch.failure.failed) {
      record_batch_failure(in, state, batch.path, batch.first_row, batch.failure);
      written = false;
    }
  });
  return written;
}

bool close_split_files(const csv_writer_input& in, split_metadata& state) {
  bool all_closed = finish_writing(in, state);
  for (const auto& [name, index] : state.folder.file_index) {
    if (index >= state.folder.files.size() || !state.folder.files[index] || !state.folder.files[index]->is_open()) continue;
    if (!state.folder.files[index]->close()) {
      record_failure(in, state, split_file_path(in, name), uni::fileio::error_text(state.folder.files[index]->error));
      all_closed = false;
    }
  }
  return state.close_output_files() && all_closed;
}

void report_source_losses(const csv_writer_input& in, split_metadata& state) {
  const source_losses& lost = state.losses;
  // The folder's refusal said it: no row of the run reaches it.
  if (lost.folder_refused || (!source_stopped(state) && lost.dropped == 0)) return;
  const std::string source = escape_invalid_utf8(in.banner.source_path);
  const bool none_written =
      !lost.in_doubt && (source_stopped(state) ? lost.dropped + 1 == lost.stopped_at : lost.dropped == lost.rows);
  std::string text;
  if (none_written) {
    text = "no data row of " + source + " was written";
  } else if (source_stopped(state)) {
    text = "the rows of " + source + " from data row " + std::to_string(lost.stopped_at) + " on";
    if (lost.dropped > 0) text += ", and " + std::to_string(lost.dropped) + " before it,";
    text += lost.in_doubt ? " were not all written" : " were not written";
  } else {
    text = std::to_string(lost.dropped) + (lost.dropped == 1 ? " data row of " : " data rows of ") + source +
           (lost.dropped == 1 ? " was not written" : " were not written");
  }
  std::vector<std::string> incomplete;
  for (const std::string& path : lost.short_files) {
    if (entered_as_failed(state, path) || listed(state.incomplete_files, path) || !file_exists(state, path)) continue;
    state.incomplete_files.push_back(path);
    incomplete.push_back(escape_invalid_utf8(path));
  }
  if (!incomplete.empty()) text += "; " + name_list(incomplete) + (incomplete.size() == 1 ? " is" : " are") + " incomplete";
  report(in.params, "prob writing rows into %s: %s\n", escape_invalid_utf8(in.options.dst).c_str(), text.c_str());
}

}  // namespace csv_split

bool csv_split_whole_rows_length(uni::fileio& file, u64 length, char separator, u64& whole, size_t piece_bytes) {
  whole = 0;
  quote_scan scan;
  std::string piece;
  std::string text;  // what is scanned next: the quotes that ended the piece before, then this one
  for (u64 at = 0; at < length;) {
    const u64 count = std::min<u64>(length - at, std::max<size_t>(piece_bytes, 1));
    if (!file.read_into_string(piece, count, at) || piece.size() != count) return false;
    const u64 text_at = at - text.size();
    text += piece;
    at += count;
    // A piece that ends in quotes leaves them to the next one: a doubled quote is never read as
    // two quotes of its own.
    const size_t scanned = at < length ? text.find_last_not_of('"') + 1 : text.size();
    std::string_view view(text.data(), scanned);
    for (size_t from = 0; from < view.size();) {
      const size_t line_end = view.find('\n', from);
      const size_t next = line_end == std::string_view::npos ? view.size() : line_end + 1;
      scan = scan_quotes(view.substr(from, next - from), separator, scan);
      if (line_end != std::string_view::npos && !scan.in_quotes) {
        whole = text_at + next;
        scan = quote_scan();
      }
      from = next;
    }
    text.erase(0, scanned);
  }
  return true;
}
