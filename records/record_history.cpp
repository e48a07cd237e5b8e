#include "records/record_history.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <memory>
#include <numeric>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>

#include "files/input_file.h"
#include "parameter_file/parameter_file.h"
#include "records/record_names.h"
#include "records/record_read_ahead.h"
#include "records/record_system.h"

namespace zorv {

namespace fs = std::filesystem;

namespace {

// How many names one pass over the folders keeps, and about how much of their text: the memory
// of a history stays flat however many records an instrument has, at the cost of one more pass
// over its folders per batch (some 0.5 us a name).
constexpr std::size_t kNamesPerBatch = 16384;
constexpr std::size_t kNameBytesPerBatch = 1 << 20;
// The threads that read ahead besides the one that prints: the calls of a record take some
// 6 us of the kernel's, its scan and (where the parameters change) its parse 2 to 25 us; beyond
// six the one that prints is the slower.
constexpr unsigned kMaxReadingThreads = 6;

unsigned ReadingThreads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return cores <= 1 ? 0 : std::min(cores - 1, kMaxReadingThreads);
}

// The file's bytes, from a regular file only, through the guarded reader: a FIFO in the folder is
// named and passed over instead of waited on for ever, a link is never followed (one planted in a
// shared folder could lead to a device), nothing over kMaxRecordBytes is read. A file the folder
// lists as regular takes the system's shortest way (record_system.h).
bool ReadRecordFile(const RecordFolder& folder, const std::string& name, const std::string& path,
                    bool listedRegular, std::string* text, std::string* why) {
  if (listedRegular) return folder.ReadListedRegular(name, kMaxRecordBytes, text, why);
  InputFile file = ReadInputFile(path, InputLimits{kMaxRecordBytes, false, false});
  if (file.status != InputStatus::Ok) {
    *why = file.reason;
    return false;
  }
  *text = std::move(file.text);
  return true;
}

// A reader of the record's JSON that takes out the few values history needs and passes over
// the rest, without building a document: the parser of the JSON library takes longer for one
// record than the whole history of it may. Containers are passed over by counting brackets
// with a depth limit; what is used later (the parameters) is parsed by the library then.
class RecordScanner {
 public:
  RecordScanner(std::string_view text, RecordHeader* header)
      : p_(text.data()), end_(p_ + text.size()), h_(header) {}

  // False with *why when the text is no JSON object or nests too deep.
  bool Scan(std::string* why) {
    Space();
    bool ok = Object([this](std::string_view key) {
      if (key == "parameters") return Raw(&h_->parameters);
      if (key == "format") return Raw(&h_->format);
      if (key == "instrument") return Raw(&h_->fileInstrument);
      if (key == "source") return SourceObject();
      if (key == "record") {
        hasRecord_ = true;
        return RecordObject();
      }
      return Skip();
    });
    if (ok) {
      Space();
      ok = p_ == end_;
    }
    if (!ok) {
      *why = tooDeep_ ? "nested too deep" : "no JSON";
      return false;
    }
    if (!hasRecord_) {
      *why = "no service record";
      return false;
    }
    return true;
  }

 private:
  void Space() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }
  bool Enter() {
    if (++depth_ > kMaxRecordDepth) tooDeep_ = true;
    return !tooDeep_;
  }

  // At a '"': the string's text between its quotes, escapes kept as written.
  bool RawString(std::string_view* raw) {
    if (p_ >= end_ || *p_ != '"') return false;
    const char* start = ++p_;
    for (;;) {
      const void* q = std::memchr(p_, '"', static_cast<std::size_t>(end_ - p_));
      if (!q) return false;
      const char* quote = static_cast<const char*>(q);
      std::size_t backslashes = 0;
      for (const char* b = quote; b > start && b[-1] == '\\'; --b) ++backslashes;
      p_ = quote + 1;
      if (backslashes % 2 == 0) {
        *raw = std::string_view(start, static_cast<std::size_t>(quote - start));
        return true;
      }
    }
  }
  bool String(std::string* out) {
    std::string_view raw;
    if (!RawString(&raw)) return false;
    if (raw.find('\\') == std::string_view::npos) {
      out->assign(raw);
      return true;
    }
    const nlohmann::json decoded = nlohmann::json::parse("\"" + std::string(raw) + "\"", nullptr, false);
    if (!decoded.is_string()) return false;
    *out = decoded.get<std::string>();
    return true;
  }
  // A string value where one is expected; another kind of value is passed over and leaves it empty.
  bool StringValue(std::string* out) {
    if (p_ < end_ && *p_ == '"') return String(out);
    return Skip();
  }
  bool SerialValue(std::optional<std::uint16_t>* out) {
    const char* start = p_;
    if (!Skip()) return false;
    unsigned value = 0;
    const auto [next, ec] = std::from_chars(start, p_, value);
    if (ec == std::errc() && next == p_ && value <= 65535) *out = static_cast<std::uint16_t>(value);
    return true;
  }

  // Any value, its end found by counting brackets outside strings.
  bool Skip() {
    if (p_ >= end_) return false;
    if (*p_ == '"') {
      std::string_view raw;
      return RawString(&raw);
    }
    if (*p_ != '{' && *p_ != '[') {
      const char* start = p_;
      while (p_ < end_ && *p_ != ',' && *p_ != '}' && *p_ != ']' && *p_ != ' ' && *p_ != '\n' &&
             *p_ != '\r' && *p_ != '\t')
        ++p_;
      return p_ > start;
    }
    const int outer = depth_;
    while (p_ < end_) {
      const char c = *p_;
      if (c == '"') {
        std::string_view raw;
        if (!RawString(&raw)) return false;
        continue;
      }
      ++p_;
      if (c == '{' || c == '[') {
        if (!Enter()) return false;
      } else if (c == '}' || c == ']') {
        if (--depth_ == outer) return true;
      }
    }
    return false;
  }
  bool Raw(std::string* out) {
    const char* start = p_;
    if (!Skip()) return false;
    out->assign(start, static_cast<std::size_t>(p_ - start));
    return true;
  }

  // An object, each member's value read by `member`, which is at its first character.
  template <typename Member>
  bool Object(Member member) {
    if (p_ >= end_ || *p_ != '{') return false;
    ++p_;
    if (!Enter()) return false;
    Space();
    if (p_ < end_ && *p_ == '}') {
      ++p_;
      --depth_;
      return true;
    }
    for (;;) {
      Space();
      std::string_view key;
      if (!RawString(&key)) return false;
      Space();
      if (p_ >= end_ || *p_ != ':') return false;
      ++p_;
      Space();
      if (!member(key)) return false;
      Space();
      if (p_ >= end_) return false;
      if (*p_ == ',') {
        ++p_;
        continue;
      }
      if (*p_ != '}') return false;
      ++p_;
      --depth_;
      return true;
    }
  }
  // Where the member is an object, `member` reads its members; else it is passed over.
  template <typename Member>
  bool ObjectOrSkip(Member member) {
    if (p_ < end_ && *p_ == '{') return Object(member);
    return Skip();
  }

  bool SourceObject() {
    return ObjectOrSkip([this](std::string_view key) {
      if (key == "time") return StringValue(&h_->time);
      if (key == "port") return StringValue(&h_->port);
      return Skip();
    });
  }
  bool RecordObject() {
    return ObjectOrSkip([this](std::string_view key) {
      if (key == "what") return StringValue(&h_->what);
      if (key == "result") return StringValue(&h_->result);
      if (key == "host") return StringValue(&h_->host);
      if (key == "frontEnd") return StringValue(&h_->frontEnd);
      if (key == "command") return StringValue(&h_->command);
      if (key == "instrument") return SerialValue(&h_->instrument);
      if (key == "failure")
        return ObjectOrSkip([this](std::string_view k) {
          if (k == "kind") return StringValue(&h_->failureKind);
          if (k == "command") return StringValue(&h_->failureCommand);
          return Skip();
        });
      if (key == "serialChange")
        return ObjectOrSkip([this](std::string_view k) {
          if (k == "from") return SerialValue(&h_->serialFrom);
          if (k == "to") return SerialValue(&h_->serialTo);
          if (k == "written") {
            h_->serialWritten =
                std::string_view(p_, static_cast<std::size_t>(end_ - p_)).substr(0, 4) == "true";
            return Skip();
          }
          return Skip();
        });
      return Skip();
    });
  }

  const char* p_;
  const char* end_;
  RecordHeader* h_;
  int depth_ = 0;
  bool tooDeep_ = false;
  bool hasRecord_ = false;
};

}  // namespace

namespace {

// `header` holds the path and the name; the rest is the file's.
bool ScanRecord(const std::string& text, RecordHeader* header, std::string* why) {
  return RecordScanner(text, header).Scan(why);
}

}  // namespace

bool ReadRecordHeader(const std::string& path, RecordHeader* header, std::string* why) {
  InputFile file = ReadInputFile(path, InputLimits{kMaxRecordBytes, false, false});
  if (file.status != InputStatus::Ok) {
    *why = file.reason;
    return false;
  }
  RecordHeader h;
  h.path = path;
  h.name = fs::u8path(path).filename().u8string();
  if (!ScanRecord(file.text, &h, why)) return false;
  *header = std::move(h);
  return true;
}

std::optional<ParameterSet> RecordSet(const RecordHeader& header) {
  try {
    nlohmann::json doc = nlohmann::json::object();
    doc["format"] = nlohmann::json::parse(header.format, nullptr, false);
    doc["instrument"] = nlohmann::json::parse(header.fileInstrument, nullptr, false);
    doc["parameters"] = nlohmann::json::parse(header.parameters, nullptr, false);
    ParameterSet set;
    FileProblem problem;
    if (!ParameterSetFromJson(doc, &set, &problem)) return std::nullopt;
    return set;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

std::optional<std::uint16_t> ParseSerialNo(const std::string& text) {
  if (text.empty() || text.size() > 16 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const unsigned long value = std::stoul(text);
  if (value > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

std::vector<std::uint16_t> SerialFolders(const std::string& folder) {
  std::vector<std::uint16_t> serials;
  std::error_code ec;
  for (const fs::directory_entry& d : fs::directory_iterator(fs::u8path(folder), ec)) {
    const std::string name = d.path().filename().u8string();
    const std::optional<std::uint16_t> serial = ParseSerialNo(name);
    if (serial && std::to_string(*serial) == name && d.is_directory(ec)) serials.push_back(*serial);
  }
  std::sort(serials.begin(), serials.end());
  return serials;
}

namespace {

// By name, newest first, in batches of one pass each; or as the folders list them, in one pass.
enum class Order { NewestFirst, AsListed };

// The records of the folders in that order, the names `wanted` only, read ahead on a few threads;
// `take` gets each in order on the calling thread. With `sets`, a record's set is parsed where
// its parameters differ from the record's before it in the same chunk, and for a chunk's first
// (whose record before is the last of another chunk, read elsewhere).
void ReadRecords(const std::vector<std::string>& dirs, RecordNameBatches::Wanted wanted, Order order,
                 RecordSets sets, const std::function<void(RecordRead&&)>& take) {
  std::vector<std::unique_ptr<RecordFolder>> folders;
  for (const std::string& dir : dirs) folders.push_back(std::make_unique<RecordFolder>(dir));
  RecordNameBatches passes(folders, std::move(wanted), kNamesPerBatch, kNameBytesPerBatch);
  RecordNameBatch batches[2];
  const RecordNameBatch* batch = &batches[0];  // the one being read
  const auto fill = [&](std::size_t begin, std::size_t end, RecordRead* out, std::string* text) {
    const RecordHeader* before = nullptr;
    for (std::size_t i = begin; i < end; ++i) {
      const RecordNameBatch::Name name = (*batch)[i];
      RecordRead& r = out[i - begin];
      RecordHeader& h = r.record.header;
      const RecordFolder& folder = *folders[name.folder];
      r.folder = name.folder;
      h.name.assign(name.text);
      h.path = folder.path() + "/" + h.name;
      r.ok = ReadRecordFile(folder, h.name, h.path, name.listedRegular, text, &r.why) &&
             ScanRecord(*text, &h, &r.why);
      if (!r.ok || sets == RecordSets::None) continue;
      if (!before || h.parameters != before->parameters) {
        r.record.set = RecordSet(h);
        r.record.setRead = true;
      }
      before = &h;
    }
  };
  RecordReadAhead ahead(fill, ReadingThreads());
  if (order == Order::AsListed) {
    passes.ForEachBatchAsListed(&batches[0], [&](const RecordNameBatch&) { ahead.Run(batch->size(), take); });
    return;
  }
  // The next pass over the folders goes on beside the reading of the batch before it.
  bool listed = false;
  std::thread lister;
  struct Joined {
    std::thread& thread;
    ~Joined() {
      if (thread.joinable()) thread.join();
    }
  } joined{lister};
  bool more = passes.Next(&batches[0]);
  for (int current = 0; more; current = 1 - current) {
    batch = &batches[current];
    RecordNameBatch* next = &batches[1 - current];
    listed = false;
    if (!passes.done()) {
      try {
        lister = std::thread([&passes, next, &listed] { listed = passes.Next(next); });
      } catch (const std::system_error&) {
      }
    }
    ahead.Run(batch->size(), take);
    if (lister.joinable())
      lister.join();
    else
      listed = passes.Next(next);
    more = listed;
  }
}

std::vector<std::string> SerialDirs(const std::string& folder, const std::vector<std::uint16_t>& serials) {
  std::vector<std::string> dirs;
  for (std::uint16_t s : serials) dirs.push_back(folder + "/" + std::to_string(s));
  return dirs;
}

}  // namespace

std::vector<std::uint16_t> UnitSerials(const std::string& folder, std::uint16_t serialNo) {
  // One unit's numbers are joined by the writes that changed them: each such write links the
  // folder it is kept in, the unit it names, and the numbers before and after.
  std::vector<std::uint16_t> parent(65536);
  std::iota(parent.begin(), parent.end(), std::uint16_t{0});
  const auto root = [&](std::uint16_t s) {
    while (parent[s] != s) s = parent[s] = parent[parent[s]];
    return s;
  };
  const auto join = [&](std::uint16_t a, std::uint16_t b) { parent[root(a)] = root(b); };
  const std::vector<std::uint16_t> folders = SerialFolders(folder);
  // Every write once, in no order: one pass over the folders.
  ReadRecords(
      SerialDirs(folder, folders),
      [](std::string_view name) { return name.find("_write_") != std::string_view::npos; }, Order::AsListed,
      RecordSets::None,
      [&](RecordRead&& r) {
        const RecordHeader& h = r.record.header;
        if (!r.ok || !h.serialWritten || !h.serialFrom || !h.serialTo) return;
        const std::uint16_t serial = folders[r.folder];
        join(serial, *h.serialFrom);
        join(serial, *h.serialTo);
        if (h.instrument) join(serial, *h.instrument);
      });
  std::vector<std::uint16_t> unit;
  for (std::uint16_t serial : folders)
    if (root(serial) == root(serialNo)) unit.push_back(serial);
  if (std::find(unit.begin(), unit.end(), serialNo) == unit.end()) unit.insert(unit.begin(), serialNo);
  std::sort(unit.begin(), unit.end());
  return unit;
}

void ForEachRecordNewestFirst(const std::string& folder, const std::vector<std::uint16_t>& serials,
                              RecordSets sets, const std::function<void(HistoryRecord&&)>& visit,
                              const std::function<void(const std::string&, const std::string&)>& unreadable) {
  ReadRecords(SerialDirs(folder, serials), nullptr, Order::NewestFirst, sets, [&](RecordRead&& r) {
    if (r.ok)
      visit(std::move(r.record));
    else
      unreadable(r.record.header.path, r.why);
  });
}

void ForEachRecordNewestFirst(const std::string& folder, const std::vector<std::uint16_t>& serials,
                              const std::function<void(RecordHeader&&)>& visit,
                              const std::function<void(const std::string&, const std::string&)>& unreadable) {
  ForEachRecordNewestFirst(
      folder, serials, RecordSets::None, [&](HistoryRecord&& r) { visit(std::move(r.header)); }, unreadable);
}

}  // namespace zorv
