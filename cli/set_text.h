#pragma once
// A parameter set in readable lines, with the window's labels, and the changes between two sets.
#include <string>
#include <vector>

#include "protocol/parameter_set.h"

namespace zorv::ctl {

// One field's value as a line shows it: "2024.03.05", "no date (code 0)", "0x1234", "\"text\"".
std::string FieldValueText(const ParameterSet& set, Field field);

// The whole set: labels, values, and the 16 x 8 range table.
std::string SetAsText(const ParameterSet& set);

// "coefficient: 1234 -> 4660", one line per differing field (range entries one by one).
std::vector<std::string> ChangeLines(const ParameterSet& before, const ParameterSet& after);

}  // namespace zorv::ctl
