#include "cli/record_keeping.h"

#include <algorithm>
#include <iostream>
#include <vector>

#include "cli/machine.h"
#include "parameter_file/json_text.h"
#include "records/record_history.h"
#include "records/service_record.h"
#include "refdata/reference_places.h"
#include "version.h"

namespace zorv::ctl {

std::string ToolVersion() { return std::string("zorvctl ") + ZORV_VERSION; }

namespace {
// Why there is no records folder, when there is none.
std::string noRecordsFolder;
}  // namespace

std::string RecordsDir(const GlobalOptions& options) {
  if (!options.records.empty()) return options.records;
  // A write keeps up to three records; the settings file is read for the first only.
  static const std::string configured =
      RecordsFolder(SettingsFilePath(), ProcessEnvironment, &noRecordsFolder);
  return configured;
}

const std::string& RecordsDirProblem() { return noRecordsFolder; }

namespace {
RecordKeeper& Keeper() {
  static RecordKeeper keeper("zorvctl", ToolVersion());
  return keeper;
}
void RecordFailed(const std::string& why) {
  std::cerr << "zorvctl: warning: the service record was not written: " << why << std::endl;
}
}  // namespace

void KeepRead(const GlobalOptions& options, const ParameterSet& set, const std::string& port,
              const std::string& command, const std::optional<ReferenceVerdict>& verdict) {
  if (options.noRecord) return;
  TransactionFacts facts;
  facts.port = port;
  facts.command = command;
  facts.reference = verdict;
  std::string error;
  const std::string folder = RecordsDir(options);
  if (folder.empty()) return RecordFailed(noRecordsFolder);
  if (!Keeper().RecordRead(folder, set, facts, nullptr, &error)) RecordFailed(error);
}

void KeepWrite(const GlobalOptions& options, const ParameterSet& sent, const Outcome& outcome,
               const std::string& port, const std::string& command, const std::string& curvesFile,
               const CurvesBlock* curves) {
  TransactionFacts facts;
  facts.port = port;
  facts.command = command;
  if (curves) facts.curves = CurvesRecord{curvesFile, CurvesCrc(*curves)};
  std::string error;
  const std::string folder = RecordsDir(options);
  if (folder.empty()) return RecordFailed(noRecordsFolder);
  if (!Keeper().RecordWrite(folder, sent, outcome, facts, nullptr, &error)) RecordFailed(error);
}

// A restore goes to the instrument the record is of: the serial number in the set, the one the
// history is kept under, or any number the unit had before or after (a write that changed the
// number links them in the records).
bool SameInstrument(const std::string& recordText, std::uint16_t onPort, std::uint16_t inSet,
                    const std::string& recordsFolder) {
  if (onPort == inSet) return true;
  std::uint16_t unit = inSet;
  nlohmann::json doc;
  if (ParseJsonText(recordText, &doc, nullptr) && doc.is_object())
    if (const auto record = doc.find("record"); record != doc.end() && record->is_object())
      if (const auto identity = record->find("instrument");
          identity != record->end() && identity->is_number_unsigned() && identity->get<unsigned>() <= 65535)
        unit = static_cast<std::uint16_t>(identity->get<unsigned>());
  if (unit == onPort) return true;
  const std::vector<std::uint16_t> serials = UnitSerials(recordsFolder, unit);
  return std::find(serials.begin(), serials.end(), onPort) != serials.end();
}

}  // namespace zorv::ctl
