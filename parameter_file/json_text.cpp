#include "parameter_file/json_text.h"

#include <cstdio>
#include <utility>
#include <vector>

namespace zorv {

namespace {

using nlohmann::json;

// The length of the UTF-8 sequence at text[i], or 0 when none starts there.
std::size_t Utf8Length(const std::string& text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  const std::size_t n = lead < 0x80         ? 1
                        : (lead >> 5) == 6  ? 2
                        : (lead >> 4) == 14 ? 3
                        : (lead >> 3) == 30 ? 4
                                            : 0;
  if (n == 0 || i + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
  return n;
}

// At most `limit` characters; control characters, quotes, backslashes and bytes that are no
// UTF-8 as escapes.
std::string Printable(const std::string& text, std::size_t limit, bool* cut) {
  std::string shown;
  std::size_t count = 0, i = 0;
  for (; i < text.size() && count < limit; ++count) {
    const std::size_t n = Utf8Length(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    if (n == 0 || c < 0x20 || c == 0x7F || c == '"' || c == '\\') {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, c == '"' || c == '\\' ? "\\%c" : "\\x%02X", c);
      shown += escaped;
      ++i;
    } else {
      shown.append(text, i, n);
      i += n;
    }
  }
  *cut = i < text.size();
  return shown;
}

// Line and column (both from 1, the column in characters) of the byte at `offset`.
std::string Place(const std::string& text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// The library's names of tokens, in words a person editing the file knows.
std::string TokenWords(const std::string& name) {
  static const std::pair<const char*, const char*> kWords[] = {
      {"string literal", "a text in quotes"},
      {"number literal", "a number"},
      {"true literal", "true"},
      {"false literal", "false"},
      {"null literal", "null"},
      {"'['", "'['"},
      {"'{'", "'{'"},
      {"']'", "']'"},
      {"'}'", "'}'"},
      {"':'", "':'"},
      {"','", "','"},
      {"end of input", "the end of the file"},
      {"'[', '{', or a literal", "a value (a number, a text in quotes, true, false, null, '[' or '{')"},
  };
  for (const auto& w : kWords)
    if (name == w.first) return w.second;
  return "something else";
}

// What the parser expected, by what it was reading.
std::string ExpectedWords(const std::string& context, const std::string& expected) {
  if (context == "object key") return "a key in quotes";
  if (context == "object separator") return "':' after the key";
  if (context == "object") return "',' or '}'";
  if (context == "array") return "',' or ']'";
  if (expected == "end of input") return "nothing more after the closing '}'";
  return TokenWords(expected);
}

// A fault of a token itself, without the token: it may be a stray byte of any value.
std::string LexerWords(const std::string& error) {
  static const std::pair<const char*, const char*> kWords[] = {
      {"invalid string: ill-formed UTF-8 byte", "a byte that is no UTF-8 text (save the file as UTF-8)"},
      {"invalid string: control character",
       "a control character inside a text (write it as \\n, \\t or \\u00XX)"},
      {"invalid string: missing closing quote", "a text without its closing quote"},
      {"invalid string: forbidden character after backslash", "an unknown escape after a backslash"},
      {"invalid string: '\\u'", "a broken \\u escape"},
      {"invalid string: surrogate", "a broken \\u escape"},
      {"invalid literal", "a word that is not true, false or null (a text needs quotes)"},
      {"invalid number", "a malformed number"},
      {"invalid BOM", "a broken byte order mark"},
  };
  for (const auto& w : kWords)
    if (error.compare(0, std::char_traits<char>::length(w.first), w.first) == 0) return w.second;
  return "something that is no JSON";
}

// "[json.exception.parse_error.101] parse error at line 1, column 2: syntax error while parsing
// CONTEXT - unexpected TOKEN; expected TOKEN", or with a lexer's error in place of "unexpected".
std::string SyntaxWords(const std::string& what) {
  const std::string kWhile = "while parsing ";
  const std::size_t at = what.find(kWhile);
  const std::size_t dash = at == std::string::npos ? std::string::npos : what.find(" - ", at);
  if (dash == std::string::npos) return "no JSON";
  const std::string context = what.substr(at + kWhile.size(), dash - at - kWhile.size());
  std::string detail = what.substr(dash + 3);
  std::string expected;
  const std::size_t semicolon = detail.rfind("; expected ");
  if (semicolon != std::string::npos) {
    expected = detail.substr(semicolon + 11);
    detail.erase(semicolon);
  }
  const std::string kUnexpected = "unexpected ";
  if (detail.compare(0, kUnexpected.size(), kUnexpected) != 0) return LexerWords(detail);
  const std::string found = detail.substr(kUnexpected.size());
  if (found == "end of input")
    return "the file ends where " + ExpectedWords(context, expected) + " was expected";
  return TokenWords(found) + " where " + ExpectedWords(context, expected) + " was expected";
}

// Builds the document as nlohmann's own DOM parser does, and refuses what it would let through.
class StrictBuilder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  explicit StrictBuilder(const std::string& text) : text_(text) {}

  bool null() { return Put(nullptr); }
  bool boolean(bool v) { return Put(v); }
  bool number_integer(number_integer_t v) { return Put(v); }
  bool number_unsigned(number_unsigned_t v) { return Put(v); }
  bool number_float(number_float_t v, const string_t&) { return Put(v); }
  bool string(string_t& v) { return Put(std::move(v)); }
  bool binary(binary_t&) { return Fail("(file)", "binary data"); }  // never from JSON text
  bool start_object(std::size_t) { return Open(json::object()); }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }

  bool key(string_t& k) {
    const json& object = *open_.back();
    key_ = std::move(k);
    // The library keeps the last of two equal keys without a word: a hand edit beside a stale
    // line would then be lost.
    if (object.contains(key_))
      return Fail(ChildPath(), "the key " + QuotedPrefix(key_) + " is given twice; keep one of them");
    return true;
  }

  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& e) {
    if (text_.find_first_not_of(" \t\r\n") == std::string::npos) return Fail("(file)", "the file is empty");
    // The parser stands after the token it could not take: a whole token is shown where it
    // begins, a broken one at the character that broke it.
    const std::string what = e.what();
    // The lexer's token text is exact for numbers, texts and words; a one-character token is the
    // last character read.
    const bool structural = what.find(" - unexpected '") != std::string::npos;
    const bool whole = e.id == 406 || (!structural && what.find(" - unexpected ") != std::string::npos);
    std::size_t offset =
        whole ? (position > token.size() ? position - token.size() : 0) : (position > 0 ? position - 1 : 0);
    if (what.find("unexpected end of input") != std::string::npos) offset = text_.size();
    if (what.find("ill-formed UTF-8") != std::string::npos) offset = BrokenSequenceStart(offset);
    if (e.id == 406) {
      // A number the lexer read (digits, sign, point, exponent), so the token is plain ASCII.
      return Fail("(file)", Place(text_, offset) + ": the number " + QuotedPrefix(token) +
                                " is too large (beyond 1.8e308)");
    }
    return Fail("(file)", Place(text_, offset) + ": " + SyntaxWords(what));
  }

  json& Document() { return root_; }
  const JsonFault& Fault() const { return fault_; }

 private:
  // The lexer stops at the byte that cannot continue a sequence; the fault is where it began.
  std::size_t BrokenSequenceStart(std::size_t offset) const {
    if (offset >= text_.size()) return offset;
    const auto c = static_cast<unsigned char>(text_[offset]);
    if (c >= 0x80 && c < 0xC0) return offset;  // a stray continuation byte is the fault itself
    if (c >= 0xF8) return offset;              // a byte that is never UTF-8
    std::size_t i = offset;
    while (i > 0 && (static_cast<unsigned char>(text_[i - 1]) & 0xC0) == 0x80) --i;
    return i > 0 && static_cast<unsigned char>(text_[i - 1]) >= 0xC0 ? i - 1 : offset;
  }

  std::string ChildPath() const {
    const std::string& parent = paths_.back();
    if (open_.back()->is_array()) return parent + "[" + std::to_string(open_.back()->size()) + "]";
    const std::string name = PrintablePrefix(key_, 32);
    return parent.empty() ? name : parent + "." + name;
  }

  json* Put(json&& value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& parent = *open_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(value);
    return &slot;
  }
  template <typename T>
  bool Put(T&& v) {
    Put(json(std::forward<T>(v)));
    return true;
  }

  bool Open(json&& container) {
    if (open_.size() >= kJsonDepthLimit)
      return Fail("(file)",
                  "nested too deep: more than " + std::to_string(kJsonDepthLimit) + " levels of '[' and '{'");
    const std::string path = open_.empty() ? std::string() : ChildPath();
    open_.push_back(Put(std::move(container)));
    paths_.push_back(path);
    return true;
  }
  bool Close() {
    open_.pop_back();
    paths_.pop_back();
    return true;
  }
  bool Fail(const std::string& field, const std::string& message) {
    fault_ = {field, message};
    return false;
  }

  const std::string& text_;
  json root_;
  std::vector<json*> open_;
  std::vector<std::string> paths_;
  std::string key_;
  JsonFault fault_;
};

}  // namespace

std::string PrintablePrefix(const std::string& text, std::size_t limit) {
  bool cut = false;
  const std::string shown = Printable(text, limit, &cut);
  return cut ? shown + "..." : shown;
}

std::string QuotedPrefix(const std::string& text, std::size_t limit) {
  bool cut = false;
  const std::string shown = Printable(text, limit, &cut);
  return "\"" + shown + (cut ? "\"..." : "\"");
}

bool ParseJsonText(const std::string& text, json* document, JsonFault* fault) {
  StrictBuilder builder(text);
  // The library reads iteratively, so depth costs it no stack; the builder stops at the limit.
  if (!json::sax_parse(text, &builder, json::input_format_t::json, true)) {
    if (fault) *fault = builder.Fault();
    return false;
  }
  *document = std::move(builder.Document());
  return true;
}

}  // namespace zorv
