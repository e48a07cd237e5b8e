#pragma once
// The parameter file: one instrument's parameter set as JSON, as `zorvctl read -o` writes it and
// `zorvctl write` takes it. The layout is described in docs/parameter-file.md. Standard C++.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/parameter_set.h"

namespace zorv {

constexpr int kParameterFileFormat = 1;
extern const char kParameterFileInstrument[];  // "ZORV 9000"

// The key of a field below "parameters": "manufactureDate", ..., "checksum".
const char* FieldKey(Field field);

// How the stored checksum compared with a reference file at the time of the read.
struct ReferenceVerdict {
  std::string file;
  std::uint16_t checksum = 0;  // what the reference curves and the parameters give
  bool agrees = false;
};

// Where a set came from: informational, never written to an instrument.
struct ParameterFileSource {
  std::optional<std::uint16_t> serialNo;  // the instrument's serial number at the read
  std::string port;
  std::string time;  // ISO 8601 in UTC, e.g. 2026-12-22T05:40:12Z
  std::string tool;  // "zorvctl 1.0.0"
  std::optional<ReferenceVerdict> reference;
};

// Keys in the order a reader takes them in.
nlohmann::ordered_json ParameterFileJson(const ParameterSet& set, const ParameterFileSource& source);
// Two-space indentation, the ranges 16 to a line, one trailing newline.
std::string ParameterFileText(const ParameterSet& set, const ParameterFileSource& source);

// A thing wrong with a file: `field` is its path ("parameters.ranges[5]"), `message`
// says what is wrong, beginning with the window's own message where it has one.
struct FileProblem {
  std::string field;
  std::string message;
};

// Checks everything and fills *set only when the whole file is sound: a known format, the
// right lengths, every value in its range, an info text that the instrument's code page can
// hold. Dates and numbers are held to the window's rules. Range entry 0 comes out as the file
// holds it (a write sends AsWritten's 0). The stored checksum, when present, is taken as it stands; a write
// computes its own. Every problem is reported, in the order the file is checked; a file that is no parameter
// file at all (another format, no "parameters") stops at that.
bool ParameterSetFromJson(const nlohmann::json& document, ParameterSet* set,
                          std::vector<FileProblem>* problems);
// As above, from the file's text, read strictly (json_text.h): bad JSON, a key given twice,
// nesting too deep or a number too large is the one problem, of the field "(file)" or the key.
// *document, when given, receives the JSON of a text that parsed.
bool ParameterSetFromText(const std::string& text, ParameterSet* set, std::vector<FileProblem>* problems,
                          nlohmann::json* document = nullptr);
// The first problem only.
bool ParameterSetFromJson(const nlohmann::json& document, ParameterSet* set, FileProblem* problem);
bool ParameterSetFromText(const std::string& text, ParameterSet* set, FileProblem* problem);

// A date code's text, or nothing when the code is no date the instrument can hold or is not the
// code that date gives.
std::optional<std::string> DateOfCode(std::uint16_t code);

}  // namespace zorv
