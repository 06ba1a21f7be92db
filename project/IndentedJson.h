#pragma once

// The project file's JSON text, laid out as it has been since the first Kinetrace wrote it with Qt's
// JSON document, indented: four spaces a level, an object's keys in the order of their UTF-16 code
// units, ": " after a key, an empty list or object on two lines, non-ASCII text as UTF-8, and its
// numbers as whole numbers or as the shortest decimal that reads back to the same double. A file
// written by any Kinetrace reads and writes back byte for byte.

#include <nlohmann/json.hpp>

#include <string>

namespace kinetrace {

// A number as the file holds it: a whole number of at most 2^53 as an integer (-0 as 0), any
// other as a double.
nlohmann::json fileNumber(double value);

// The numbers of JSON as it was read, as the file holds them: a whole number that fits 64 bits as
// an integer, any other as a double. (So the lens's profile, kept as text, is written as it was.)
nlohmann::json withFileNumbers(const nlohmann::json& value);

// The indented text of `value`, ending in a line break. A double that is not finite is written as
// null; text that is not UTF-8 has each byte that does not fit replaced by U+FFFD.
std::string indentedJson(const nlohmann::json& value);

} // namespace kinetrace
