#include "tool/database_listings.h"

#include <iomanip>
#include <ostream>
#include <string>

#include "framework/io/qz_interrupt.h"
#include "framework/io/qz_platform.h"
#include "framework/io/uni_output.h"
#include "framework/text/uni_unicode.h"
#include "sqlite_store/sqlite_artifact.h"
#include "sqlite_store/sqlite_wrapper.h"
#include "tool/quazel_tool_metadata.h"
#include "tool/results_stream.h"
#include "tool/run_status.h"
#include "tool/tool_report.h"

namespace {

// Whether a listing may write its next line: not after a signal (its lines stay whole) nor
// after a failed write (which the end of the run reports, the stream cut back to the last line
// marked whole); cut notes that it stopped.
bool listing_goes_on(const std::ostream& out, bool& cut) {
  cut = interrupt_signal() != 0 || !out.good();
  return !cut;
}

// The "-metadata_records" listing, each run record written as it is read; names escaped as
// messages show them, so that no byte of a database reaches a terminal as a control.
reader_outcome write_metadata_listing(results_stream& results, sqlite3_artifact& store, bool& cut) {
  std::ostream& out = *results.stream;
  return store.list_metadata_records(results.name, [&](const sqlite_metadata_row& row) {
    if (!listing_goes_on(out, cut)) return false;
    out << std::right << std::setw(6) << row.row_data_start << " : " << std::setw(6) << row.row_data_end << " : "
        << escape_invalid_utf8(row.data_tbl_name) << '\n';
    uni::mark_row_end(out);
    return true;
  });
}

// The "-ref_records" listing, each table written as it is read, names escaped as above; the
// header line comes with the first table.
reader_outcome write_ref_listing(results_stream& results, sqlite3_artifact& store, bool& cut) {
  std::ostream& out = *results.stream;
  bool header_written = false;
  return store.list_ref_records(results.name, [&](const std::string& table, u64 last_rowid) {
    if (!listing_goes_on(out, cut)) return false;
    if (!header_written) out << std::right << std::setw(7) << "count" << " : table name\n";
    header_written = true;
    out << std::right << std::setw(7) << last_rowid << " : " << std::left << std::setw(30)
        << escape_invalid_utf8(table) << '\n';
    uni::mark_row_end(out);
    return true;
  });
}

}  // namespace

int run_database_reader(quazel_tool_metadata& ctx, results_stream& results) {
  sqlite3_artifact& store = ctx.sqlite_state;
  reader_outcome outcome = reader_outcome::none;
  bool listing_cut = false;  // a listing stopped before its end
  if (ctx.options.artifact_tables) {
    outcome = store.export_artifact_tables({}, ctx.options.dst, ctx.options.change_separator != 0, ctx);
  } else if (ctx.options.metadata_records) {
    outcome = write_metadata_listing(results, store, listing_cut);
  } else if (ctx.options.ref_records) {
    outcome = write_ref_listing(results, store, listing_cut);
  } else if (ctx.options.to_csv) {
    // The usage shows "-dst <dir>", but the table goes into one file.
    qz_platform::file_status dst;
    if (qz_platform::path_status(ctx.options.dst, dst) && dst.is_directory()) {
      report(ctx, "prob accessing %s, aborting: it is a folder; -sqlite_to_csv writes one file\n",
             escape_invalid_utf8(ctx.options.dst).c_str());
      return status_failed;
    }
    outcome = store.export_table(ctx.options.dst, ctx.options.export_table_name, ctx);
  }
  if (interrupt_signal() != 0) {
    const std::string cut = listing_cut ? results.name : store.interrupted_export;
    if (!cut.empty()) report_incomplete(ctx, cut);
    return interrupted_status();
  }
  // Failures were reported as they came, and a results stream that failed is at the end of the
  // run: "no results" is for a reader that found nothing.
  if (outcome == reader_outcome::none && !listing_cut) {
    std::string stored;
    if (ctx.options.to_csv && store.find_stored_object(ctx.options.export_table_name, stored) == stored_object::missing)
      report(ctx, "no results: the database has no table %s (-ref_records lists its tables)\n",
             escape_invalid_utf8(ctx.options.export_table_name).c_str());
    else
      report(ctx, "no results\n");
  }
  return outcome == reader_outcome::found ? 0 : status_failed;
}
