/*
 * Turns a measure table and its calibration into delimited text, with a header line followed by
 * one line per data row. The positions, times and derivatives are computed once by
 * tableKinematics; from that result follows whether there is a score column, and the same answer
 * goes to the header and to each row, so that the columns agree. The functions share no state: the
 * fields are gathered as strings, and quoting happens only when they are joined into a line.
 * withFieldsAppended works on text that is already finished.
 */
#include "export/TableExport.h"

#include "export/TablePoints.h"
#include "export/TextExport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kinetrace {

namespace {

// snprintf spells a value that is not finite as a word such as nan; fixedField gives an empty
// field instead.
std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// The uncertainty to three significant digits, so that a small one never rounds to 0.
std::string uncertainty(double sigma) {
    // rowPoint gives NaN for a row without a known quality, and the field then stays empty.
    if (!std::isfinite(sigma)) {
        return {};
    }
    char text[64];
    // %g counts significant digits, not decimals: 0.00012345 gives 0.000123, where three decimals
    // would give 0.000. Below 0.0001 it changes to an exponent, as in 1.23e-05.
    std::snprintf(text, sizeof text, "%.3g", sigma);
    return text;
}

// How a row's point was taken: "click", "colour scan", or the tracker's method ("template",
// "colour"), "lost" for a frame where the tracker lost the object and "doubtful" for a match it
// was not sure of.
std::string takenText(const RowClock& clock) {
    switch (clock.tracked) {
    case TrackedBy::none:
        break;
    case TrackedBy::templateMatch:
    case TrackedBy::colour:
    case TrackedBy::threshold:
        // The flag is tested before the method, so a lost template match reads "lost", not
        // "template".
        if (clock.quality.flag == PointFlag::lost) {
            return "lost";
        }
        if (clock.quality.flag == PointFlag::doubtful) {
            return "doubtful";
        }
        return clock.tracked == TrackedBy::templateMatch ? "template"
               : clock.tracked == TrackedBy::colour      ? "colour"
                                                         : "colour scan";
    }
    // A negative count marks a click; a scan that selected 0 pixels still reads "colour scan".
    return clock.selectedPixels < 0 ? "click" : "colour scan";
}

} // namespace

std::string quotedField(const std::string& text, char separator) {
    if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    // Only quotes are doubled; a separator or line break needs no more than the enclosing quotes.
    // The text a"b becomes "a""b".
    for (char ch : text) {
        quoted += ch;
        if (ch == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

std::string withFieldsAppended(const std::string& text, const std::vector<std::string>& header,
                               const std::vector<std::vector<std::string>>& rows, char separator) {
    const std::vector<std::string> none(header.size());
    std::string out;
    std::size_t start = 0, line = 0;
    // Lines are split at each CR LF without regard to quotes, so no field of the text may contain
    // one. A last line without CR LF runs to the end of the text and gets one.
    while (start < text.size()) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        out.append(text, start, end - start);
        const std::vector<std::string>& fields = line == 0                ? header
                                                 : line - 1 < rows.size() ? rows[line - 1]
                                                                          : none;
        for (const std::string& field : fields) {
            out += separator;
            out += quotedField(field, separator);
        }
        out += "\r\n";
        start = end + 2;
        ++line;
    }
    return out;
}

std::string fixedField(double value, int decimals) {
    return std::isfinite(value) ? fixed(value, decimals) : std::string();
}

int positionDecimals(const Calibration& calibration) {
    return calibration.inMetres() ? 6 : 3;
}

bool hasTrackedRows(const TablePoints& points) {
    return std::any_of(points.clocks.begin(), points.clocks.end(),
                       [](const auto& clock) { return clock && clock->tracked != TrackedBy::none; });
}

std::vector<std::string> tableHeader(const TableKinematics& kinematics, bool tracked) {
    const std::string& unit = kinematics.points.x.unit;
    std::vector<std::string> header{"frame",  "t (s)", "x (" + unit + ")", "y (" + unit + ")", "X (px)",
                                    "Y (px)", "taken", "selected pixels"};
    // tableRowFields walks the four series in this same order; a change here must be made there
    // too.
    for (const analysis::DerivativeSeries* d :
         {&kinematics.vx, &kinematics.vy, &kinematics.ax, &kinematics.ay}) {
        header.push_back(d->quantity + " (" + d->unit + ")");
        header.push_back("u(" + d->quantity + ") (" + d->unit + ")");
    }
    if (tracked) {
        header.push_back("match score");
    }
    return header;
}

// Adds two fields even when there is no value, so the columns after it do not shift.
void appendMeasured(std::vector<std::string>& fields, const std::optional<analysis::Measured>& measured,
                    int decimals) {
    fields.push_back(measured ? fixedField(measured->value, decimals) : std::string());
    fields.push_back(measured ? uncertainty(measured->sigma) : std::string());
}

std::vector<std::string> tableRowFields(const MeasureTable& table, const TableKinematics& kinematics,
                                        std::size_t i, int decimals, bool tracked) {
    const TablePoints& points = kinematics.points;
    // Row 0 of the table holds the origin, so entry 0 is table row 1.
    const int row = int(i) + 1;
    const std::optional<RowClock>& clock = points.clocks[i];
    std::string frame, taken, selected, pixelX = table.cell(0, row), pixelY = table.cell(1, row);
    if (clock) {
        frame = clock->frame >= 0 ? std::to_string(clock->frame) : std::string();
        taken = takenText(*clock);
        selected = clock->selectedPixels < 0 ? std::string() : std::to_string(clock->selectedPixels);
        // rowPoint already leaves out x and y for any flagged row, but the cells are read
        // separately and must be cleared here. A doubtful row keeps its pixels.
        if (clock->tracked != TrackedBy::none && clock->quality.flag == PointFlag::lost) {
            pixelX.clear(); // a lost frame has no position, not the table's 0 / 0
            pixelY.clear();
        }
    }
    const std::optional<analysis::Measured>& x = points.x.points[i];
    const std::optional<analysis::Measured>& y = points.y.points[i];
    // The uncertainty of x and y is not written; only the derivatives carry theirs.
    std::vector<std::string> fields{frame,
                                    fixed(points.x.timeSeconds[i], 6),
                                    x ? fixed(x->value, decimals) : std::string(),
                                    y ? fixed(y->value, decimals) : std::string(),
                                    pixelX,
                                    pixelY,
                                    taken,
                                    selected};
    for (const analysis::DerivativeSeries* d :
         {&kinematics.vx, &kinematics.vy, &kinematics.ax, &kinematics.ay}) {
        appendMeasured(fields, d->points[i], decimals);
    }
    if (tracked) {
        fields.push_back(clock ? fixedField(clock->matchScore, 4) : std::string());
    }
    return fields;
}

void appendLine(std::string& text, const std::vector<std::string>& fields, char separator) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += quotedField(fields[i], separator);
    }
    text += "\r\n";
}

std::string exportTable(const MeasureTable& table, const Calibration& calibration, char separator,
                        const analysis::DerivativeOptions& options) {
    const TableKinematics kinematics = tableKinematics(table, calibration, options);
    // The object tracker's rows add their match score; a table without them is written as before.
    const bool tracked = hasTrackedRows(kinematics.points);
    const int decimals = positionDecimals(calibration);
    std::string text;
    appendLine(text, tableHeader(kinematics, tracked), separator);
    // tablePoints adds one clock per data row, empty or not: a table with RowCount() 5 gives rows
    // 1 to 3, and one without data rows gives the header alone.
    for (std::size_t i = 0; i < kinematics.points.clocks.size(); ++i) {
        appendLine(text, tableRowFields(table, kinematics, i, decimals, tracked), separator);
    }
    return text;
}

void saveCsv(const MeasureTable& table, const Calibration& calibration, const std::string& path,
             const analysis::DerivativeOptions& options) {
    // The whole text is built before the temporary file is opened, so an exception from the table
    // or calibration touches no file.
    saveTextAtomically(exportTable(table, calibration, ',', options), path);
}

} // namespace kinetrace
