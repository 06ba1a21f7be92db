/*
 * Turns JSON values into indented text whose layout, key order and number forms depend on the
 * values alone. The writer walks the value recursively and appends to one string, handing strings
 * and floating-point numbers to helpers that escape and format them. A separate pass rebuilds a
 * value with its whole numbers as integers; the writer does not run it, so a caller who wants that
 * form applies it first. It matters for the text: 100000 held as a double is written 1e+05, as an
 * integer 100000.
 */
#include "project/IndentedJson.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kinetrace {

namespace {

using nlohmann::json;

// A whole number `value` that an int64 holds, at most 2^53 from 0 when `exactOnly`.
bool wholeNumber(double value, bool exactOnly, std::int64_t& whole) {
    // The upper bound is exclusive because the largest int64, 2^63 - 1, has no double of its own,
    // while -2^63 is exact. The range must be checked before the cast, which is undefined for a
    // value that does not fit. Negative zero passes and becomes plain 0.
    constexpr double twoTo63 = 9223372036854775808.0;
    if (!std::isfinite(value) || value != std::floor(value) || value < -twoTo63 || value >= twoTo63 ||
        (exactOnly && std::fabs(value) > 9007199254740992.0)) {
        return false;
    }
    whole = static_cast<std::int64_t>(value);
    return true;
}

// The shortest decimal that reads back to `value`: its digits in the decimal form when that is no
// longer than the form with an exponent (e-07, e+21: a sign and two digits at least), otherwise
// in the exponent form.
std::string doubleText(double value) {
    // JSON has no way to write infinity or NaN.
    if (!std::isfinite(value)) {
        return "null";
    }
    char buffer[64];
    // Without a precision, to_chars gives the fewest digits that read back to the same double.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    std::string scientific(buffer, end); // "-1.2345e+07"
    std::string sign;
    if (scientific[0] == '-') {
        sign = "-";
        scientific.erase(0, 1);
    }
    const std::size_t e = scientific.find('e');
    std::string digits = scientific.substr(0, e);
    // For "1.2345e+07" this leaves the digits 12345, exponent 7, point 8 and count 5.
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    const int exponent = std::stoi(scientific.substr(e + 1));
    const int point = exponent + 1; // the digits are 0.DIGITS x 10^point
    const int count = int(digits.size());

    // The bias is how far the decimal form may stretch before the exponent form is shorter; a tie
    // goes to the decimal. 12345000 has point 8, within 5 + 5, and stays decimal. A single digit
    // needs no dot in its exponent form, hence one less: 0.001 (1 - point = 3) stays, 0.0001 (4)
    // becomes 1e-04.
    int bias = 4;
    if (count <= point && count > 1) {
        ++bias;
    } else if (count == 1 && point <= 0) {
        --bias;
    }
    const bool decimal = point <= 0 ? 1 - point <= bias : point <= count ? 0 <= bias : point <= count + bias;
    if (decimal) {
        if (point <= 0) {
            return sign + "0." + std::string(std::size_t(-point), '0') + digits;
        }
        if (point >= count) {
            return sign + digits + std::string(std::size_t(point - count), '0');
        }
        // The point falls among the digits: 12345 with point 2 gives 12.345.
        return sign + digits.substr(0, std::size_t(point)) + "." + digits.substr(std::size_t(point));
    }
    std::string text = sign + digits.substr(0, 1);
    if (count > 1) {
        text += "." + digits.substr(1);
    }
    const int shown = point - 1;
    const std::string magnitude = std::to_string(std::abs(shown));
    return text + (shown < 0 ? "e-" : "e+") + (magnitude.size() < 2 ? "0" : "") + magnitude;
}

// The length of the UTF-8 sequence at `at` (1 to 4 bytes), or 0 where it is not one: cut short,
// too long a form, a surrogate or past U+10FFFF.
std::size_t utf8Length(const std::string& text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned first = byte(at);
    std::size_t length = 0;
    std::uint32_t code = 0;
    if (first < 0x80) {
        return 1;
    } else if (first >= 0xc2 && first <= 0xdf) {
        length = 2;
        code = first & 0x1f;
    } else if (first >= 0xe0 && first <= 0xef) {
        length = 3;
        code = first & 0x0f;
    } else if (first >= 0xf0 && first <= 0xf4) {
        length = 4;
        code = first & 0x07;
    } else {
        // Continuation bytes, 0xc0 and 0xc1 (which could begin only too long a form) and bytes
        // from 0xf5 up start no character.
        return 0;
    }
    // Must come before the loop, which reads the following bytes unchecked.
    if (at + length > text.size()) {
        return 0;
    }
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xc0) != 0x80) {
            return 0;
        }
        code = (code << 6) | (byte(at + i) & 0x3f);
    }
    // The smallest code that needs each length, indexed by the length. The bytes e0 80 80 pass the
    // checks above but decode to 0, below 0x800, and are refused here.
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) {
        return 0;
    }
    return length;
}

// Writes the text as a quoted JSON string. Valid UTF-8 beyond ASCII is copied unescaped and broken
// bytes are replaced, so what is appended is valid UTF-8 whatever comes in.
void appendText(const std::string& text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t length = utf8Length(text, i);
            if (length == 0) {
                out += "\xef\xbf\xbd"; // U+FFFD for each byte that is no part of a character
                // One byte is skipped, not the length the first byte promised, so a good character
                // right after a broken one is kept.
                ++i;
            } else {
                out.append(text, i, length);
                i += length;
            }
            continue;
        }
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += hex[c >> 4];
                out += hex[c & 0xf];
            } else {
                out += char(c);
            }
        }
        ++i;
    }
    out += '"';
}

// The key's UTF-16 code units, by which the keys are ordered.
std::u16string utf16(const std::string& text) {
    std::u16string units;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = utf8Length(text, i);
        // The same replacement as in appendText, so a damaged key is sorted as it is written.
        if (length == 0) {
            units += u'\xfffd';
            ++i;
            continue;
        }
        std::uint32_t code = static_cast<unsigned char>(text[i]);
        if (length > 1) {
            // Keeps the first byte's own bits of the code: 0x1f for two bytes, 0x0f for three,
            // 0x07 for four.
            code &= 0xffu >> (length + 1);
            for (std::size_t k = 1; k < length; ++k) {
                code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3f);
            }
        }
        // Codes past 16 bits become a surrogate pair: U+1F600 leaves 0xf600, giving d83d and de00.
        if (code >= 0x10000) {
            units += char16_t(0xd800 + ((code - 0x10000) >> 10));
            units += char16_t(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            units += char16_t(code);
        }
        i += length;
    }
    return units;
}

// Appends the value at nesting depth `level`. The caller has already written the indentation or
// key before it and adds the comma or newline after it, so only containers write line breaks here.
void appendValue(const json& value, int level, std::string& out) {
    const std::string inner(std::size_t(4 * (level + 1)), ' ');
    switch (value.type()) {
    case json::value_t::object: {
        // Pointers to the members avoid copying whole subtrees; they hold because `value` is not
        // changed meanwhile.
        std::vector<std::pair<std::u16string, const std::pair<const std::string, json>*>> keys;
        for (const auto& member : value.get_ref<const json::object_t&>()) {
            keys.emplace_back(utf16(member.first), &member);
        }
        // This order is not that of the UTF-8 bytes: U+1F600 begins with d83d and so comes before
        // U+FF5E. Stable, so keys that become equal once broken bytes are replaced keep the
        // object's own order.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        out += "{\n";
        for (std::size_t i = 0; i < keys.size(); ++i) {
            out += inner;
            appendText(keys[i].second->first, out);
            out += ": ";
            appendValue(keys[i].second->second, level + 1, out);
            out += i + 1 < keys.size() ? ",\n" : "\n";
        }
        out += std::string(std::size_t(4 * level), ' ') + "}";
        break;
    }
    case json::value_t::array:
        out += "[\n";
        for (std::size_t i = 0; i < value.size(); ++i) {
            out += inner;
            appendValue(value[i], level + 1, out);
            out += i + 1 < value.size() ? ",\n" : "\n";
        }
        out += std::string(std::size_t(4 * level), ' ') + "]";
        break;
    case json::value_t::string:
        appendText(value.get_ref<const std::string&>(), out);
        break;
    case json::value_t::boolean:
        out += value.get<bool>() ? "true" : "false";
        break;
    case json::value_t::number_integer:
        out += std::to_string(value.get<std::int64_t>());
        break;
    case json::value_t::number_unsigned:
        out += std::to_string(value.get<std::uint64_t>());
        break;
    case json::value_t::number_float:
        out += doubleText(value.get<double>());
        break;
    default:
        out += "null";
    }
}

} // namespace

// Whole values up to 2^53 from 0 become integers (3.0 gives 3); beyond that neighbouring integers
// share a double, and the value stays one.
json fileNumber(double value) {
    std::int64_t whole = 0;
    if (wholeNumber(value, true, whole)) {
        return whole;
    }
    return value;
}

// Returns a rebuilt copy. Unlike fileNumber it turns whole doubles into integers over the full
// int64 range, so 1e17 is written out in digits.
json withFileNumbers(const json& value) {
    switch (value.type()) {
    case json::value_t::object: {
        json object = json::object();
        for (const auto& [key, member] : value.items()) {
            object[key] = withFileNumbers(member);
        }
        return object;
    }
    case json::value_t::array: {
        json array = json::array();
        for (const json& element : value) {
            array.push_back(withFileNumbers(element));
        }
        return array;
    }
    case json::value_t::number_unsigned:
        // An unsigned number too large for int64 becomes the nearest double, which can round it:
        // 2^64 - 1 is then written 18446744073709552000. Smaller ones become signed.
        if (value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            return value.get<double>();
        }
        return value.get<std::int64_t>();
    case json::value_t::number_float: {
        std::int64_t whole = 0;
        if (wholeNumber(value.get<double>(), false, whole)) {
            return whole;
        }
        return value;
    }
    default:
        return value;
    }
}

std::string indentedJson(const json& value) {
    std::string text;
    appendValue(value, 0, text);
    return text + "\n";
}

} // namespace kinetrace
