// The cause a "prob ..." message names: the message's own text stays as it is and the reason
// follows it on the same line after ": " (also after a closing ", aborting"), so that a script
// that looks for the text still finds it.
#pragma once

#include <string>

// ": " and reason, or nothing when no reason is known (reason empty).
inline std::string reason_suffix(const std::string& reason) { return reason.empty() ? reason : ": " + reason; }
