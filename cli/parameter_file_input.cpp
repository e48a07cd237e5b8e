/*
 * Reads a parameter file whole under a size limit and words what is wrong with it, either that it
 * cannot be read or which fields were refused.
 */
#include "cli/parameter_file_input.h"

#include "files/input_file.h"

namespace zorv::ctl {

// *text is set only on success and *why only on failure, so neither may be null.
bool ReadParameterFileText(const std::string& path, std::string* text, std::string* why) {
  const InputFile file = path == "-" ? ReadStandardInput(kMaxParameterFileBytes)
                                     : ReadInputFile(path, InputLimits{kMaxParameterFileBytes, false, true});
  if (file.status == InputStatus::Ok) {
    *text = file.text;
    return true;
  }
  const std::string name = path == "-" ? std::string("standard input") : path;
  *why = "cannot read " + name + ": " + file.reason +
         (file.status == InputStatus::TooBig ? ", the limit for a parameter file" : "");
  return false;
}

void ReportProblems(const std::string& file, const std::vector<FileProblem>& problems, const Messages& say) {
  constexpr std::size_t kShown = 20;
  for (std::size_t i = 0; i < problems.size() && i < kShown; ++i)
    say.Error(file + ": " + problems[i].field + ": " + problems[i].message);
  // With 23 problems, 20 are shown and the last line says 3 more; with exactly 20 there is no such
  // line.
  if (problems.size() > kShown)
    say.Error(file + ": and " + std::to_string(problems.size() - kShown) + " more problems");
}

}  // namespace zorv::ctl
