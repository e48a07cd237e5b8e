#pragma once
// The service records read back as a history, in bounded memory: each record's few header fields
// taken from its text without building the whole document, one instrument's records streamed
// newest first holding only a batch of names and a window of records read ahead, and one unit
// followed across a change of its serial number. Standard C++17, no Qt.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "protocol/parameter_set.h"

namespace zorv {

// A record is about 2 KB; anything much larger is no record of this tool.
constexpr std::size_t kMaxRecordBytes = 1 << 20;
// A record nests four levels deep; far deeper is a hostile file, refused before it is parsed.
constexpr int kMaxRecordDepth = 64;

struct RecordHeader {
  std::string path;
  std::string name;  // the file name; sorts by time
  std::string time, port, what, result, host, frontEnd, command;
  std::string failureKind, failureCommand;  // a failed write's
  std::optional<std::uint16_t> instrument;  // the unit the record is kept for
  std::optional<std::uint16_t> serialFrom, serialTo;
  bool serialWritten = false;          // the new serial number reached the instrument
  std::string parameters;              // the text of the "parameters" value, as the file holds it
  std::string format, fileInstrument;  // the text of "format" and "instrument"
};

// Reads one record file: a regular file only (a FIFO never blocks it), at most kMaxRecordBytes,
// nested at most kMaxRecordDepth deep. False with *why when it is no record that can be read.
bool ReadRecordHeader(const std::string& path, RecordHeader* header, std::string* why);

// The set the record holds, range entry 0 as the instrument held it; nothing when unsound.
std::optional<ParameterSet> RecordSet(const RecordHeader& header);

// A serial number as the user types it: decimal digits, leading zeros allowed, 0..65535.
std::optional<std::uint16_t> ParseSerialNo(const std::string& text);

// The serial numbers under which one unit's records are kept: `serialNo` and every number a
// completed write changed it from or to, followed through further changes.
std::vector<std::uint16_t> UnitSerials(const std::string& folder, std::uint16_t serialNo);

// A record as a history takes it: its header fields and, where asked for, its set. The set is
// parsed (on the threads that read ahead) for the newest record and wherever the parameters'
// text differs from that of the record before it (the next newer one); elsewhere `setRead` is
// false and the set is that record's.
struct HistoryRecord {
  RecordHeader header;
  bool setRead = false;
  std::optional<ParameterSet> set;  // RecordSet(header), where setRead
};

enum class RecordSets { None, WhereParametersChange };

// The records of the given serial folders, newest first (by file name, which sorts by time),
// read ahead on a few threads. `visit` gets every record that can be read, `unreadable` every
// file that cannot, with why; both are called on the calling thread, in that order.
void ForEachRecordNewestFirst(const std::string& folder, const std::vector<std::uint16_t>& serials,
                              RecordSets sets, const std::function<void(HistoryRecord&&)>& visit,
                              const std::function<void(const std::string&, const std::string&)>& unreadable);
void ForEachRecordNewestFirst(const std::string& folder, const std::vector<std::uint16_t>& serials,
                              const std::function<void(RecordHeader&&)>& visit,
                              const std::function<void(const std::string&, const std::string&)>& unreadable);

// The serial folders of the records folder that hold anything, in number order.
std::vector<std::uint16_t> SerialFolders(const std::string& folder);

}  // namespace zorv
