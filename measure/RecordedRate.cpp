/*
 * Reads a typed frame rate, turns it into a factor for the clip's clock and prints rates for the
 * user. The typed text is trimmed, checked character by character and only then converted, so
 * strtod sees nothing but plain decimals. An empty result travels on to timeScale, where it means
 * a factor of 1.
 */
#include "measure/RecordedRate.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace kinetrace {

namespace {

std::string trimmed(const std::string& text) {
    // isspace is undefined for negative values, which a plain char can hold for non-ASCII bytes;
    // hence the cast.
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && blank(text[begin]))
        ++begin;
    while (end > begin && blank(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}

// An optional sign, digits with at most one decimal point among or around them, at least one digit:
// what strtod would also take as "inf", "nan", "1e3" or "0x10" is no rate a user types.
bool isPlainDecimal(const std::string& text) {
    // A sign is let through here so that "-5" gets the message about rates above 0 instead of the
    // one for text that is no number.
    std::size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
    bool digit = false;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (std::isdigit(static_cast<unsigned char>(text[i]))) {
            digit = true;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digit;
}

} // namespace

std::optional<double> parseRecordedRate(const std::string& text) {
    const std::string rate = trimmed(text);
    if (rate.empty()) {
        return std::nullopt;
    }
    if (!isPlainDecimal(rate)) {
        throw RateError("'" + text + "' is not a frame rate: type the frames per second the clip was " +
                        "recorded at, such as 240, or leave the field empty.");
    }
    const double value = std::strtod(rate.c_str(), nullptr);
    if (!(value > 0)) {
        throw RateError("'" + text + "' frames/s cannot be: a recorded rate is above 0 frames/s.");
    }
    // Also catches a digit string too long for a double, which strtod returns as infinity.
    if (value > highestRecordedRate) {
        throw RateError("'" + text + "' frames/s is more than any camera records: a recorded rate is at " +
                        "most 100000 frames/s.");
    }
    return value;
}

double timeScale(double clipRate, std::optional<double> recordedRate) {
    // A clip playing at 30 frames/s but recorded at 240 gives 0.125: one second of the clip is an
    // eighth of a second of real time.
    return recordedRate ? clipRate / *recordedRate : 1.0;
}

std::string rateText(double framesPerSecond) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f frames/s", framesPerSecond);
    return text;
}

} // namespace kinetrace
