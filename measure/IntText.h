#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace kinetrace {

// Raised when a text is not a whole number that fits 32 bits.
class ConversionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// The one text-to-integer conversion of the program (thresholds, table cells, the origin).
// Accepts an optional '-' or '+' followed by one or more decimal digits and nothing else: no blanks
// before, after or inside, no hexadecimal forms, no grouping. The value must lie in the 32-bit signed
// range. Anything else throws ConversionError "'<text>' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);

} // namespace kinetrace
