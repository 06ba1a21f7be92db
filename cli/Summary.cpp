/*
 * Builds the text a run reports: single lines from printf formats, and a CSV table with CRLF line
 * ends, one row a clip, whose fields all pass through quotedField.
 */
#include "cli/Summary.h"

#include "export/TableExport.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace kinetrace {

std::string formatted(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call below uses up `args`, so the writing call needs a copy taken before it.
    va_copy(again, args);
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // A negative size, vsnprintf's sign of a failed format, becomes an empty string.
    std::string text(std::size_t(std::max(0, size)), '\0');
    // The extra 1 is for the terminating null, which lands on the string's own.
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

// The separator depends on the text so far, not the position: {"", "a"} gives "a", but {"a", "",
// "b"} gives "a; ; b".
std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : "; ") + part;
    return text;
}

std::string summaryText(const std::vector<ClipSummary>& clips) {
    std::string text = "clip,status,frames,lost frames,jump frames,clock findings,fit,fit parameters,"
                       "reduced chi-squared\r\n";
    for (const ClipSummary& c : clips) {
        // The order must match the nine header columns above; objectRefused is not written.
        const std::vector<std::string> fields = {c.clip,
                                                 c.status,
                                                 std::to_string(c.frames),
                                                 std::to_string(c.lost),
                                                 std::to_string(c.jumps),
                                                 c.findings,
                                                 c.fit,
                                                 c.parameters,
                                                 c.reducedChiSquared};
        for (std::size_t i = 0; i < fields.size(); ++i)
            text += (i ? "," : "") + quotedField(fields[i], ',');
        text += "\r\n";
    }
    return text;
}

} // namespace kinetrace
