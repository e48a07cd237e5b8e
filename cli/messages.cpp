/*
 * Writes each message to stderr at once or, given a list, appends it there without the program's
 * name; the caller owns that list and must keep it alive.
 */
#include "cli/messages.h"

#include <iostream>

namespace zorv::ctl {

void Messages::Note(const std::string& text) const {
  // Tested first, so --quiet keeps notes out of the list too.
  if (quiet_) return;
  if (kept_)
    kept_->push_back(text);
  else
    std::cerr << "zorvctl: " << text << std::endl;
}

void Messages::Error(const std::string& text) const {
  if (kept_)
    kept_->push_back("error: " + text);
  else
    std::cerr << "zorvctl: error: " << text << std::endl;
}

void Messages::Warning(const std::string& text) const {
  if (kept_)
    kept_->push_back("warning: " + text);
  else
    std::cerr << "zorvctl: warning: " << text << std::endl;
}

}  // namespace zorv::ctl
