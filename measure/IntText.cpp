#include "measure/IntText.h"

namespace kinetrace {

namespace {

[[noreturn]] void rejectText(const std::string& text) {
    throw ConversionError("'" + text + "' is not a valid integer value");
}

} // namespace

std::int32_t StrToInt(const std::string& text) {
    std::size_t pos = 0;
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        pos = 1;
    }
    if (pos == text.size()) {
        rejectText(text); // empty, or a sign with no digits
    }
    // The magnitude is checked after every digit, so a long run of digits cannot overflow the
    // accumulator; leading zeros keep it small and are accepted.
    const std::int64_t limit = negative ? std::int64_t{2147483648} : std::int64_t{2147483647};
    std::int64_t magnitude = 0;
    for (; pos < text.size(); ++pos) {
        const char digit = text[pos];
        if (digit < '0' || digit > '9') {
            rejectText(text);
        }
        magnitude = magnitude * 10 + (digit - '0');
        if (magnitude > limit) {
            rejectText(text);
        }
    }
    return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

} // namespace kinetrace
