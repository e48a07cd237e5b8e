#pragma once
// JSON text as a hand-edited file needs it read: nesting limited, every key once, numbers that
// fit a double, and a syntax error worded with its line and column. Nothing of the text is
// quoted beyond a short printable prefix, so a hostile file cannot flood or garble a message.
// Standard C++ on nlohmann-json.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <string>

namespace zorv {

// A parameter file nests four levels, a service record five; anything deeper is no such file,
// and a copy or a message of an unbounded value would exhaust the stack.
constexpr std::size_t kJsonDepthLimit = 32;

struct JsonFault {
  std::string field;  // "(file)", or the path of a key given twice ("parameters.serialNo")
  std::string message;
};

// Fills *document only when the whole text is sound. A UTF-8 byte order mark is skipped.
bool ParseJsonText(const std::string& text, nlohmann::json* document, JsonFault* fault);

// At most `limit` characters of a text in double quotes, control characters and anything that
// is no UTF-8 shown as \xNN, with "..." when cut.
std::string QuotedPrefix(const std::string& text, std::size_t limit = 24);
// The same without the quotes, for a key in a field's path.
std::string PrintablePrefix(const std::string& text, std::size_t limit);

}  // namespace zorv
