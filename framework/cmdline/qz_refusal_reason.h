// The cause a "prob ..." message names: the message's own text stays as it is and the reason
// follows it on the same line after ": " (also after a closing ", aborting"), so that a script
// that looks for the text still finds it.
#pragma once

#include <string>

// ": " and reason, or nothing when no reason is known (reason empty).
inline std::string reason_suffix(const std::string& reason) { return reason.empty() ? reason : ": " + reason; }

// What a failed write left of an output (shown as messages show it): "<output> is incomplete",
// which tells that it holds whole rows only; where cutting it back to its last whole row failed
// too, "<output> is incomplete and ends in part of a row", then ": " and cut_reason when known.
inline std::string incomplete_output(const std::string& output, bool part_of_row_left, const std::string& cut_reason) {
  if (!part_of_row_left) return output + " is incomplete";
  return output + " is incomplete and ends in part of a row" + reason_suffix(cut_reason);
}

// Why an output that is one file is refused when its name ends in '/': such a name is a
// folder's, and the file would be written under the name without it.
inline constexpr const char* folder_name_reason = "a name ending in / names a folder";

// Whether path, given as one file to write, ends in '/' (folder_name_reason).
inline bool names_a_folder(const std::string& path) { return !path.empty() && path.back() == '/'; }
