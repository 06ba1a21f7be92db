/*
 * Reads, checks, steps through and describes a range of clip frames. Typed numbers go through
 * wholeNumber, which turns a failed conversion into a ClipRangeError naming the part at fault.
 * checkRangeTerms judges a range alone and checkClipRange adds the clip's length. A range from
 * parseRangeText has had only the first check, so it needs the second once the length is known.
 */
#include "measure/ClipRange.h"

#include "measure/IntText.h"

#include <algorithm>
#include <cctype>

namespace kinetrace {

namespace {

int wholeNumber(const std::string& text, const char* what) {
    try {
        return StrToInt(text);
    } catch (const ConversionError& e) {
        throw ClipRangeError(std::string(what) + ": " + e.what() + ".");
    }
}

bool blank(const std::string& text) {
    return text.find_first_not_of(' ') == std::string::npos;
}

std::string trimmed(const std::string& text) {
    const auto from = text.find_first_not_of(' ');
    if (from == std::string::npos) {
        return {};
    }
    return text.substr(from, text.find_last_not_of(' ') - from + 1);
}

} // namespace

void checkRangeTerms(const ClipRange& range) {
    if (range.first < 0) {
        throw ClipRangeError("Frames count from 0: the first frame cannot be " + std::to_string(range.first) +
                             ".");
    }
    if (range.last && *range.last < range.first) {
        throw ClipRangeError("The first frame (" + std::to_string(range.first) + ") is after the last (" +
                             std::to_string(*range.last) + ").");
    }
    if (range.step < 1) {
        throw ClipRangeError("The step is every Nth frame, 1 or more, not " + std::to_string(range.step) +
                             ".");
    }
}

std::string ClipRangeError::reason() const {
    std::string clause = what();
    if (!clause.empty() && clause.back() == '.')
        clause.pop_back();
    // Tested again because a message of just a full stop is empty by now.
    if (!clause.empty())
        clause[0] = char(std::tolower(static_cast<unsigned char>(clause[0])));
    return clause;
}

int ClipRange::next(int position, int length) const {
    const int lastTaken = lastFrame(length);
    // On 185 to 300 by 4, 293 goes to 297. From there 301 is outside, so the run ends at 300 + 1 =
    // 301, or at length if that is smaller. A position already past the range moves on by one, up
    // to length.
    if (position < lastTaken && position + step <= lastTaken) {
        return position + step;
    }
    return std::min(std::max(position, lastTaken) + 1, length);
}

void checkClipRange(const ClipRange& range, int length) {
    checkRangeTerms(range);
    const int lastTaken = range.lastFrame(length);
    // With no last frame given, lastTaken is length - 1 and only first can be too high. A clip of
    // length 0 fails for every range, since first is at least 0 by now.
    if (range.first > length - 1 || lastTaken > length - 1) {
        throw ClipRangeError("Frame " + std::to_string(std::max(range.first, lastTaken)) +
                             " is past the clip's end: its frames are 0 to " + std::to_string(length - 1) +
                             ".");
    }
}

ClipRange parseClipRange(const std::string& first, const std::string& last, const std::string& step,
                         int length) {
    ClipRange range;
    range.first = wholeNumber(trimmed(first), "The first frame");
    if (!blank(last)) {
        range.last = wholeNumber(trimmed(last), "The last frame");
    }
    range.step = wholeNumber(trimmed(step), "The step");
    checkClipRange(range, length);
    // Comes after the check, which needs the typed value. On 100 frames, 0 to 99 by 1 becomes
    // equal to the default range, so wholeClip() holds and rangeText says so.
    if (range.last && *range.last == length - 1) {
        range.last.reset(); // to the end: the same frames, and the default when the rest is too
    }
    return range;
}

ClipRange parseRangeText(const std::string& text) {
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos) {
        throw ClipRangeError("A clip range is A:B or A:B:S (the first frame, the last, every Sth), not '" +
                             text + "'.");
    }
    const std::size_t second = text.find(':', colon + 1);
    ClipRange range;
    range.first = wholeNumber(text.substr(0, colon), "The first frame");
    // In "185:300:4" the colons are at 3 and 7, so 7 - 3 - 1 = 3 characters are taken, "300". In
    // "185:" the text is empty and last stays unset.
    const std::string last =
        text.substr(colon + 1, second == std::string::npos ? std::string::npos : second - colon - 1);
    if (!last.empty()) {
        range.last = wholeNumber(last, "The last frame");
    }
    if (second != std::string::npos) {
        range.step = wholeNumber(text.substr(second + 1), "The step");
    }
    checkRangeTerms(range);
    return range;
}

std::string rangeText(const ClipRange& range, int length) {
    if (range.wholeClip()) {
        return "the whole clip";
    }
    std::string text =
        "frames " + std::to_string(range.first) + " to " + std::to_string(range.lastFrame(length));
    if (range.step > 1) {
        const int n = range.step;
        // 11 to 13 are tested before the last digit, in every hundred: 111 gives "111th" but 21
        // gives "21st".
        const char* suffix = (n % 100 >= 11 && n % 100 <= 13) ? "th"
                             : n % 10 == 1                    ? "st"
                             : n % 10 == 2                    ? "nd"
                             : n % 10 == 3                    ? "rd"
                                                              : "th";
        text += ", every " + std::to_string(n) + suffix;
    }
    return text;
}

} // namespace kinetrace
