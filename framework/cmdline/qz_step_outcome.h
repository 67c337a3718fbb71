// What a step that may fail hands back to its caller instead of printing: whether it went
// through and, when not, the whole message that says why ("prob ..." or the like, line end
// included). The caller that decides prints it once, through the console; the step prints
// nothing.
#pragma once

#include <string>
#include <utility>

struct step_outcome {
  bool ok = true;
  std::string message;  // when not ok: the message to print; empty when there is nothing to say

  // A step that went through.
  static step_outcome success() { return {}; }
  // A step that failed, with the message for the user.
  static step_outcome failure(std::string text) { return {false, std::move(text)}; }
  explicit operator bool() const { return ok; }
};
