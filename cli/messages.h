#pragma once
// Messages go to stderr with the program's name in front; data goes to stdout.
#include <string>
#include <vector>

#include "cli/global_options.h"

namespace zorv::ctl {

class Messages {
 public:
  explicit Messages(const GlobalOptions& options) : quiet_(options.quiet) {}
  // Into *kept instead, for one port of several, whose lines are said together at the end.
  Messages(const GlobalOptions& options, std::vector<std::string>* kept)
      : quiet_(options.quiet), kept_(kept) {}
  void Note(const std::string& text) const;     // dropped with --quiet
  void Error(const std::string& text) const;    // "zorvctl: error: ...", always shown
  void Warning(const std::string& text) const;  // "zorvctl: warning: ...", always shown
  bool quiet() const { return quiet_; }

 private:
  bool quiet_;
  std::vector<std::string>* kept_ = nullptr;
};

}  // namespace zorv::ctl
