#include "parameter_file/parameter_file.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "parameter_file/json_text.h"
#include "protocol/date_code.h"
#include "protocol/encodings.h"

namespace zorv {

const char kParameterFileInstrument[] = "ZORV 9000";

namespace {

using nlohmann::json;

constexpr Field kDateFields[] = {Field::ManufactureDate, Field::ServiceDate, Field::CurvesDate};

std::string Hex(const std::uint8_t* bytes, std::size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < n; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string Path(const char* key) { return std::string("parameters.") + key; }

// A problem that ends the reading of a file (its structure is not that of a parameter file);
// thrown inside this file only, caught by ParameterSetFromJson.
struct Refusal {
  FileProblem problem;
};

[[noreturn]] void Refuse(const std::string& field, const std::string& message) {
  throw Refusal{{field, message}};
}

// Every problem of one file, so that a hand edit is mended in one go.
class Problems {
 public:
  void Add(const std::string& field, const std::string& message) { list_.push_back({field, message}); }
  // Runs a check that refuses by throwing; its problem is kept and the reading goes on.
  template <typename Check>
  bool Keep(Check check) {
    try {
      check();
      return true;
    } catch (const Refusal& r) {
      list_.push_back(r.problem);
      return false;
    }
  }
  bool empty() const { return list_.empty(); }
  std::vector<FileProblem>& list() { return list_; }

 private:
  std::vector<FileProblem> list_;
};

const char* TypeName(const json& v) { return v.type_name(); }

// A value for a message: a number as JSON shows it, a text as a short quoted prefix, anything
// else by its type, so that no message grows with the file.
std::string Shown(const json& v) {
  if (v.is_string()) return QuotedPrefix(v.get_ref<const std::string&>());
  if (v.is_number() || v.is_boolean() || v.is_null()) return v.dump();
  return std::string("an ") + TypeName(v);
}

// The text the window's integer conversion is given for a number of the file: its digits, or
// for anything that is no whole number what JSON shows of it, which the conversion refuses.
std::string IntegerText(const json& v) {
  if (v.is_number_unsigned()) return std::to_string(v.get<std::uint64_t>());
  if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
  return v.is_number_float() ? v.dump() : std::string("x");
}

bool WholeNumberIn(const json& v, std::int64_t low, std::int64_t high, std::int64_t* value) {
  if (v.is_number_unsigned()) {
    const std::uint64_t u = v.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(high)) return false;
    *value = static_cast<std::int64_t>(u);
    return *value >= low;
  }
  if (!v.is_number_integer()) return false;
  *value = v.get<std::int64_t>();
  return *value >= low && *value <= high;
}

// An empty key has no path of its own to show, so it is named.
std::string KeyPath(const std::string& where, const std::string& key) {
  const std::string name = key.empty() ? std::string("(the empty key \"\")") : PrintablePrefix(key, 32);
  return where.empty() ? name : where + "." + name;
}

void CheckKeys(const json& object, const std::string& where, const std::set<std::string>& known,
               Problems* problems) {
  for (auto it = object.begin(); it != object.end(); ++it)
    if (!known.count(it.key())) problems->Add(KeyPath(where, it.key()), "unknown key (a misspelt name?)");
}

const json& Member(const json& object, const char* key, const std::string& where) {
  const auto it = object.find(key);
  if (it == object.end()) Refuse(where.empty() ? key : where + "." + key, "missing");
  return *it;
}

// The characters of a valid UTF-8 text, one string each.
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> chars;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    chars.push_back(text.substr(i, n));
    i += n;
  }
  return chars;
}

std::string CodePointName(const std::string& character) {
  std::uint32_t cp = 0;
  const auto lead = static_cast<unsigned char>(character[0]);
  if (character.size() == 1) {
    cp = lead;
  } else {
    cp = lead & (0xFF >> (character.size() + 1));
    for (std::size_t i = 1; i < character.size(); ++i)
      cp = cp << 6 | (static_cast<unsigned char>(character[i]) & 0x3F);
  }
  char name[16];
  std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
  return name;
}

struct DateEntry {
  std::optional<std::string> date;
  std::optional<std::uint16_t> code;
};

DateEntry ReadDate(const json& v, const std::string& where, Problems* problems) {
  DateEntry entry;
  if (v.is_string()) {
    entry.date = v.get<std::string>();
    return entry;
  }
  if (!v.is_object())
    Refuse(where, std::string("an object {\"date\", \"code\"} expected, not ") + TypeName(v));
  CheckKeys(v, where, {"date", "code"}, problems);
  if (const auto it = v.find("code"); it != v.end()) {
    std::int64_t code = 0;
    if (!WholeNumberIn(*it, 0, 65535, &code)) Refuse(where + ".code", "a whole number 0..65535 expected");
    entry.code = static_cast<std::uint16_t>(code);
  }
  if (const auto it = v.find("date"); it != v.end() && !it->is_null()) {
    if (!it->is_string())
      Refuse(where + ".date", std::string("a text \"yyyy.mm.dd\" expected, not ") + TypeName(*it));
    entry.date = it->get<std::string>();
  }
  if (!entry.date && !entry.code) Refuse(where, "neither \"date\" nor \"code\" given");
  return entry;
}

struct InfoEntry {
  std::string text;
  std::optional<InfoTextField> bytes;
};

InfoEntry ReadInfo(const json& v, const std::string& where, Problems* problems) {
  InfoEntry entry;
  const json* text = &v;
  if (v.is_object()) {
    CheckKeys(v, where, {"text", "bytes"}, problems);
    text = &Member(v, "text", where);
    if (const auto it = v.find("bytes"); it != v.end()) {
      if (!it->is_string())
        Refuse(where + ".bytes", std::string("a text of hex digits expected, not ") + TypeName(*it));
      const std::string hex = it->get<std::string>();
      if (hex.size() != 2 * kInfoTextBytes)
        Refuse(where + ".bytes", std::to_string(hex.size()) + " hex digits, " +
                                     std::to_string(2 * kInfoTextBytes) + " (53 bytes) expected");
      InfoTextField field{};
      for (std::size_t i = 0; i < kInfoTextBytes; ++i) {
        const int hi = HexDigit(hex[2 * i]);
        const int lo = HexDigit(hex[2 * i + 1]);
        if (hi < 0 || lo < 0)
          Refuse(where + ".bytes", "byte " + std::to_string(i) + " is no pair of hex digits");
        field[i] = static_cast<std::uint8_t>(hi << 4 | lo);
      }
      entry.bytes = field;
    }
  }
  const std::string textWhere = v.is_object() ? where + ".text" : where;
  if (!text->is_string()) Refuse(textWhere, std::string("a text expected, not ") + TypeName(*text));
  entry.text = text->get<std::string>();
  const std::vector<std::string> chars = Characters(entry.text);
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (chars[i] == std::string(1, '\0') || !InfoTextEncodable(chars[i]))
      Refuse(textWhere, "character " + std::to_string(i + 1) + " (" + CodePointName(chars[i]) +
                            ") has no byte in the instrument's code page (Windows-1250)");
  if (chars.size() > kInfoTextBytes)
    Refuse(textWhere, std::to_string(chars.size()) + " characters, at most 53 fit the instrument");
  if (entry.bytes && InfoTextFromBytes(entry.bytes->data(), entry.bytes->size()) != entry.text)
    Refuse(where,
           "\"text\" and \"bytes\" disagree: the text is what counts, so drop \"bytes\" (or change it "
           "to match)");
  return entry;
}

// Reads the set; every problem goes to *problems, and *out is filled only when there is none.
void Parse(const json& doc, ParameterSet* out, Problems* problems) {
  if (!doc.is_object()) Refuse("(file)", std::string("a JSON object expected, not ") + TypeName(doc));
  CheckKeys(doc, "", {"format", "instrument", "parameters", "source", "record"}, problems);
  // Another format version may mean anything by the other keys, so nothing else is judged.
  const json& format = Member(doc, "format", "");
  std::int64_t version = 0;
  if (!WholeNumberIn(format, 0, 1'000'000, &version) || version != kParameterFileFormat)
    Refuse("format", "format " + Shown(format) + " is not known to this zorvctl, which reads format " +
                         std::to_string(kParameterFileFormat));
  problems->Keep([&] {
    const json& instrument = Member(doc, "instrument", "");
    if (!instrument.is_string() || instrument.get<std::string>() != kParameterFileInstrument)
      Refuse("instrument", Shown(instrument) + " is no parameter set of a " + kParameterFileInstrument);
  });
  if (const auto it = doc.find("source"); it != doc.end() && !it->is_object())
    problems->Add("source", std::string("an object expected, not ") + TypeName(*it));
  // A service record is a parameter file with what happened beside it; it is never sent either.
  if (const auto it = doc.find("record"); it != doc.end() && !it->is_object())
    problems->Add("record", std::string("an object expected, not ") + TypeName(*it));

  const json& p = Member(doc, "parameters", "");
  if (!p.is_object()) Refuse("parameters", std::string("an object expected, not ") + TypeName(p));
  std::set<std::string> known;
  for (Field f : {Field::ManufactureDate, Field::ServiceDate, Field::CurvesDate, Field::RangeCount,
                  Field::RangeTable, Field::Coefficient, Field::SerialNo, Field::InfoText, Field::Checksum})
    known.insert(FieldKey(f));
  CheckKeys(p, "parameters", known, problems);

  // Each field on its own; one that cannot be read is left to a stand-in that passes, so that
  // the window's checks below report only the fields they find wrong themselves.
  auto member = [&](Field f) -> const json* {
    const json* found = nullptr;
    problems->Keep([&] { found = &Member(p, FieldKey(f), "parameters"); });
    return found;
  };
  DateEntry dates[3];
  bool dateRead[3] = {false, false, false};
  for (int i = 0; i < 3; ++i) {
    const json* v = member(kDateFields[i]);
    if (v)
      dateRead[i] =
          problems->Keep([&] { dates[i] = ReadDate(*v, Path(FieldKey(kDateFields[i])), problems); });
  }
  const json* count = member(Field::RangeCount);
  const json* ranges = member(Field::RangeTable);
  bool rangesRead = false;
  if (ranges) {
    rangesRead = problems->Keep([&] {
      if (!ranges->is_array())
        Refuse(Path("ranges"), std::string("an array of 128 numbers expected, not ") + TypeName(*ranges));
      if (ranges->size() != kRangeEntries)
        Refuse(Path("ranges"), std::to_string(ranges->size()) + " entries, 128 expected");
    });
  }
  const json* coefficient = member(Field::Coefficient);
  const json* serialNo = member(Field::SerialNo);
  InfoEntry info;
  if (const json* v = member(Field::InfoText))
    problems->Keep([&] { info = ReadInfo(*v, Path("infoText"), problems); });
  std::optional<std::uint16_t> crc;
  if (const auto it = p.find(FieldKey(Field::Checksum)); it != p.end()) {
    std::int64_t v = 0;
    if (WholeNumberIn(*it, 0, 65535, &v))
      crc = static_cast<std::uint16_t>(v);
    else
      problems->Add(Path("checksum"), "a whole number 0..65535 expected");
  }

  // The window's own checks, in its order, with its messages: dates, ranges, coefficient, serial.
  // The window stops at the first; here each failing field is noted and replaced by a good text,
  // and the checks run again, until all pass.
  ParameterTexts texts;
  for (int i = 0; i < 3; ++i) texts.dates[i] = dateRead[i] && dates[i].date ? *dates[i].date : "2000.01.01";
  for (std::size_t n = 0; n < kRangeEntries; ++n)
    texts.ranges[n] = rangesRead ? IntegerText((*ranges)[n]) : "0";
  texts.coefficient = coefficient ? IntegerText(*coefficient) : "0";
  texts.serialNo = serialNo ? IntegerText(*serialNo) : "0";
  texts.infoText = info.text;
  ParameterSet set;
  TextFailure failure;
  while (!SetFromTexts(texts, TextRules::Write, &set, &failure)) {
    switch (failure.field) {
      case Field::ManufactureDate:
      case Field::ServiceDate:
      case Field::CurvesDate: {
        const int i = failure.field == Field::ManufactureDate ? 0
                      : failure.field == Field::ServiceDate   ? 1
                                                              : 2;
        problems->Add(
            Path(FieldKey(failure.field)) + ".date",
            failure.message + ": " + QuotedPrefix(texts.dates[i]) + " is no calendar date of 2000..2049");
        texts.dates[i] = "2000.01.01";
        dateRead[i] = false;
        break;
      }
      case Field::RangeTable:
        problems->Add(
            Path("ranges") + "[" + std::to_string(failure.rangeEntry) + "]",
            failure.message + ": " + Shown((*ranges)[failure.rangeEntry]) + " is no whole number 0..255");
        texts.ranges[failure.rangeEntry] = "0";
        break;
      case Field::Coefficient:
        problems->Add(Path("coefficient"),
                      failure.message + ": " + Shown(*coefficient) + " is no whole number 0..65535");
        texts.coefficient = "0";
        break;
      case Field::SerialNo:
        problems->Add(Path("serialNo"),
                      failure.message + ": " + Shown(*serialNo) + " is no whole number 0..65535");
        texts.serialNo = "0";
        break;
      default:
        Refuse(Path(FieldKey(failure.field)), failure.message);
    }
  }
  std::int64_t n = 0;
  if (count && !WholeNumberIn(*count, 1, 127, &n))
    problems->Add(Path("rangeCount"), Shown(*count) + " is no number of ranges 1..127");
  set.rangeCountByte = static_cast<std::uint8_t>(n + 1);
  for (int i = 0; i < 3; ++i) {
    if (!dateRead[i] || !dates[i].code) continue;
    const char* key = FieldKey(kDateFields[i]);
    if (dates[i].date && set.dateCodes[i] != *dates[i].code)
      problems->Add(Path(key), "\"date\" " + QuotedPrefix(*dates[i].date) + " has the code " +
                                   std::to_string(set.dateCodes[i]) + ", not " +
                                   std::to_string(*dates[i].code) +
                                   ": the date is what counts, so drop \"code\" (or change it to match)");
    set.dateCodes[i] = *dates[i].code;  // with no date: the code as the instrument held it
  }
  if (!problems->empty()) return;
  if (info.bytes) set.infoText = *info.bytes;  // the bytes after the terminator as well
  if (crc) set.crc = *crc;
  *out = set;
}

}  // namespace

const char* FieldKey(Field field) {
  switch (field) {
    case Field::ManufactureDate:
      return "manufactureDate";
    case Field::ServiceDate:
      return "serviceDate";
    case Field::CurvesDate:
      return "curvesDate";
    case Field::RangeCount:
      return "rangeCount";
    case Field::RangeTable:
      return "ranges";
    case Field::Coefficient:
      return "coefficient";
    case Field::SerialNo:
      return "serialNo";
    case Field::InfoText:
      return "infoText";
    case Field::Checksum:
      return "checksum";
  }
  return "";
}

std::optional<std::string> DateOfCode(std::uint16_t code) {
  // No calendar date prints as the year 0, so a code that is no date shows as that.
  const std::string text = DateTextFromCode(code, DateParts{});
  DateParts parts;
  if (!ParseDateText(text, &parts) || !IsStorableDate(parts)) return std::nullopt;
  // The date stands for the code only when it gives that code back.
  if (DateCodeFromParts(parts) != code) return std::nullopt;
  return text;
}

nlohmann::ordered_json ParameterFileJson(const ParameterSet& set, const ParameterFileSource& source) {
  using ojson = nlohmann::ordered_json;
  ojson p = ojson::object();
  // The readable form alone wherever it says everything, so that a hand edit of it is all a
  // change needs; the raw form beside it only where the readable one would lose something.
  for (int i = 0; i < 3; ++i) {
    const std::optional<std::string> date = DateOfCode(set.dateCodes[i]);
    if (date)
      p[FieldKey(kDateFields[i])] = {{"date", *date}};
    else
      p[FieldKey(kDateFields[i])] = {{"date", nullptr}, {"code", set.dateCodes[i]}};
  }
  p["rangeCount"] = static_cast<int>(set.rangeCountByte) - 1;
  p["ranges"] = ojson::array();
  for (std::uint8_t r : set.ranges) p["ranges"].push_back(r);
  p["coefficient"] = set.coefficient;
  p["serialNo"] = set.serialNo;
  const std::string info = InfoTextFromBytes(set.infoText.data(), set.infoText.size());
  p["infoText"] = {{"text", info}};
  if (InfoTextToField(info) != set.infoText)  // bytes kept after the terminator
    p["infoText"]["bytes"] = Hex(set.infoText.data(), set.infoText.size());
  p["checksum"] = set.crc;

  ojson s = ojson::object();
  if (source.serialNo) s["serialNo"] = *source.serialNo;
  if (!source.port.empty()) s["port"] = source.port;
  if (!source.time.empty()) s["time"] = source.time;
  if (!source.tool.empty()) s["tool"] = source.tool;
  if (source.reference)
    s["reference"] = {{"file", source.reference->file},
                      {"checksum", source.reference->checksum},
                      {"agrees", source.reference->agrees}};
  return {{"format", kParameterFileFormat},
          {"instrument", kParameterFileInstrument},
          {"parameters", p},
          {"source", s}};
}

std::string ParameterFileText(const ParameterSet& set, const ParameterFileSource& source) {
  nlohmann::ordered_json doc = ParameterFileJson(set, source);
  doc["parameters"]["ranges"] = "@ranges@";
  std::string text = doc.dump(2) + "\n";
  // 128 numbers one to a line hide the table; 16 to a line show its rows as the window does.
  std::string ranges = "[";
  for (std::size_t n = 0; n < kRangeEntries; ++n) {
    if (n % 16 == 0) ranges += "\n      ";
    ranges += std::to_string(set.ranges[n]) + (n + 1 < kRangeEntries ? (n % 16 == 15 ? "," : ", ") : "");
  }
  ranges += "\n    ]";
  const std::size_t at = text.find("\"@ranges@\"");
  text.replace(at, std::string("\"@ranges@\"").size(), ranges);
  return text;
}

bool ParameterSetFromJson(const nlohmann::json& document, ParameterSet* set,
                          std::vector<FileProblem>* problems) {
  Problems found;
  try {
    Parse(document, set, &found);
  } catch (const Refusal& r) {
    found.list().push_back(r.problem);
  }
  if (found.empty()) return true;
  if (problems) *problems = std::move(found.list());
  return false;
}

bool ParameterSetFromJson(const nlohmann::json& document, ParameterSet* set, FileProblem* problem) {
  std::vector<FileProblem> problems;
  if (ParameterSetFromJson(document, set, &problems)) return true;
  if (problem) *problem = problems.front();
  return false;
}

bool ParameterSetFromText(const std::string& text, ParameterSet* set, std::vector<FileProblem>* problems,
                          nlohmann::json* document) {
  json doc;
  JsonFault fault;
  if (!ParseJsonText(text, &doc, &fault)) {
    if (problems) *problems = {{fault.field, fault.message}};
    return false;
  }
  const bool ok = ParameterSetFromJson(doc, set, problems);
  if (document) *document = std::move(doc);
  return ok;
}

bool ParameterSetFromText(const std::string& text, ParameterSet* set, FileProblem* problem) {
  std::vector<FileProblem> problems;
  if (ParameterSetFromText(text, set, &problems)) return true;
  if (problem) *problem = problems.front();
  return false;
}

}  // namespace zorv
