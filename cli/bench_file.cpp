#include "cli/bench_file.h"

#include "parameter_file/json_text.h"

namespace zorv::ctl {

namespace {

using nlohmann::json;

// The file's document with the parameters it leaves out filled from `held`; a document that is
// no object, or has no parameters object, is left for the parser to refuse.
json FilledIn(json doc, const ParameterSet& held) {
  if (!doc.is_object()) return doc;
  const auto parameters = doc.find("parameters");
  if (parameters == doc.end() || !parameters->is_object()) return doc;
  const json instrument = json::parse(ParameterFileJson(held, {}).dump());
  for (const auto& [key, value] : instrument["parameters"].items())
    if (key != FieldKey(Field::Checksum) && !parameters->contains(key)) (*parameters)[key] = value;
  return doc;
}

// Read as strictly as a parameter file: depth, numbers beyond a double, keys given twice.
bool Parse(const std::string& text, json* doc, FileProblem* problem) {
  JsonFault fault;
  if (ParseJsonText(text, doc, &fault)) return true;
  if (problem) *problem = {fault.field, fault.message};
  return false;
}

}  // namespace

bool BenchSetFromText(const std::string& text, const ParameterSet& held, ParameterSet* set,
                      FileProblem* problem) {
  json doc;
  return Parse(text, &doc, problem) && ParameterSetFromJson(FilledIn(doc, held), set, problem);
}

bool CheckBenchFile(const std::string& text, bool severalPorts, FileProblem* problem) {
  json doc;
  if (!Parse(text, &doc, problem)) return false;
  ParameterSet placeholder;
  placeholder.rangeCountByte = 2;  // one range: the smallest set the instrument takes
  ParameterSet set;
  if (!ParameterSetFromJson(FilledIn(doc, placeholder), &set, problem)) return false;
  const json& parameters = doc["parameters"];
  if (severalPorts && parameters.contains(FieldKey(Field::SerialNo))) {
    *problem = {std::string("parameters.") + FieldKey(Field::SerialNo),
                "a file written to several instruments may not carry a serial number: each would get "
                "the same; leave the field out (each instrument keeps its own) or write one port at "
                "a time"};
    return false;
  }
  return true;
}

}  // namespace zorv::ctl
