#include "export/TableExport.h"

#include "export/TextExport.h"

#include <cstdio>
#include <vector>

namespace kinetrace {

namespace {

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string field(const std::string& text, char separator) {
    if (text.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) {
        return text;
    }
    std::string quoted = "\"";
    for (char ch : text) {
        quoted += ch;
        if (ch == '"') {
            quoted += '"';
        }
    }
    return quoted + '"';
}

void appendLine(std::string& text, const std::vector<std::string>& fields, char separator) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i > 0) {
            text += separator;
        }
        text += field(fields[i], separator);
    }
    text += "\r\n";
}

} // namespace

std::string exportTable(const MeasureTable& table, const Calibration& calibration, char separator) {
    if (originText(table.cell(0, 0)).empty() || originText(table.cell(1, 0)).empty()) {
        throw CalibrationError("The table has no origin: choose Data > Center and click the origin.");
    }
    const FramePoint origin{double(table.ReadOrigin(0)), double(table.ReadOrigin(1))};
    const std::vector<double> seconds = table.rowSeconds();
    const bool metres = calibration.scale.has_value();
    const double perPixel = metres ? calibration.scale->metresPerPixel() : 1;

    std::string text;
    appendLine(text,
               {"frame", "t (s)", metres ? "x (m)" : "x (px)", metres ? "y (m)" : "y (px)", "X (px)",
                "Y (px)", "taken", "selected pixels"},
               separator);
    for (int row = 1; row + 1 < table.RowCount(); ++row) {
        const FramePoint pixel{double(table.ReadValue(0, row)), double(table.ReadValue(1, row))};
        const FramePoint onAxes = kinetrace::onAxes(calibration.axes, origin, pixel);
        const std::optional<RowClock>& clock = table.rowClock(row);
        std::string frame, taken, selected;
        if (clock) {
            frame = clock->frame >= 0 ? std::to_string(clock->frame) : std::string();
            taken = clock->selectedPixels < 0 ? "click" : "colour scan";
            selected = clock->selectedPixels < 0 ? std::string() : std::to_string(clock->selectedPixels);
        }
        const int decimals = metres ? 6 : 3;
        appendLine(text,
                   {frame, fixed(seconds[row - 1] - seconds[0], 6), fixed(onAxes.x * perPixel, decimals),
                    fixed(onAxes.y * perPixel, decimals), table.cell(0, row), table.cell(1, row), taken,
                    selected},
                   separator);
    }
    return text;
}

void saveCsv(const MeasureTable& table, const Calibration& calibration, const std::string& path) {
    saveTextAtomically(exportTable(table, calibration, ','), path);
}

} // namespace kinetrace
