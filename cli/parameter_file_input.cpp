#include "cli/parameter_file_input.h"

#include "files/input_file.h"

namespace zorv::ctl {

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

}  // namespace zorv::ctl
