// The run's set-up between option parsing (parse_tool_options) and its action: what the
// options ask to be made, read or opened before any source is converted or any database read
// back, in the order a refused run's messages come in: the "-enumdir" folder, the "-pipe" or
// "-enumdir" "-dst" folder, the banner of the "-src" CSV, the database, the split state.
#pragma once

#include <string>
#include <vector>

#include "framework/cmdline/qz_step_outcome.h"

class made_files;
class quazel_tool_metadata;
struct source_banner;

// Checks the folder "-enumdir" walks (check_walk_root), makes the "-dst" folder of "-pipe" or
// "-enumdir" and opens it (make_destination_folder); reads the banner of the "-src" CSV
// (ctx.options.csv_source) into ctx and named_source, also under "-pipe" or "-enumdir", and takes
// from it what the run keeps: the split files' separator and raw rows, and "-grp_like_formats"
// turned off with a warning when the source has a banner and is neither a bodyfile nor a csvl2t
// one; makes the "-csv_to_sqlite" database where none stands (made_files::make_database, into
// made; one standing there is judged as every output is: "prob opening <db> as the database,
// aborting: it is a symbolic link"); opens the database ("-csv_to_sqlite" or a reader's) with the
// console as its message sink and enters it, and the files beside it, among the run's own files;
// enters the "-diags" log there (enter_diags_log); sets the run's separator and makes the split
// state. False (after a message, but for a split state memory refused) when the run must not go
// on. A banner that cannot be read is no refusal here: it is read as read_source_banner reads
// it, and the conversion refuses the source.
bool set_up_run(quazel_tool_metadata& ctx, const std::vector<std::string>& args, source_banner& named_source,
                made_files& made);

// Reads the banner of the source at path into ctx and banner (read_csv_banner); the message of
// a read that failed is printed at once, and banner.reading keeps the refusal for the conversion.
// The file the read opened is entered among the run's own files, as role.
void read_source_banner(quazel_tool_metadata& ctx, const std::string& path, source_banner& banner, const char* role);

// The folder the "-enumdir" walk starts at: its path with a '/' added when it holds none (the
// walk would take it for a Windows path and find nothing in it; '\' is a byte of a folder's
// name here).
std::string walk_root(const quazel_tool_metadata& ctx);

// Whether the "-enumdir" walk can start at root (walk_root): when not, a failure "prob reading
// folder <given>: <why>" that names the folder as the user gave it (": <why>" left out when the
// system gave no cause). An empty name names no folder (it would walk the root folder), one
// that names no folder would end the run as if the folder were empty, and the walk takes names
// in UTF-8 alone. A pattern ('*', '?') is the walk's to resolve.
step_outcome check_walk_root(const std::string& root, const std::string& given);

// Makes the "-dst" folder of a file loop, as it is named (open_folder_made), and opens it once
// into ctx.dst_folder: every document of the loop is made inside the folder held open (not under
// "-csv_to_sqlite", whose destination is the database file). A failure "prob creating
// destination folder: ..." when it cannot be made or opened, for the caller to print.
step_outcome make_destination_folder(quazel_tool_metadata& ctx);
