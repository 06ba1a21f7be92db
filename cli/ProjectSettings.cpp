/*
 * Turns a saved project file into the settings a batch run starts from. readProjectSettings reads
 * the whole file, lets readProject parse it, then copies the plain values over and rebuilds the
 * plane and the lens from their stored form. For each object of a newer project, startIn searches
 * that object's table for the row it can be followed from. Failures reported by these steps become
 * a UsageError naming the file, through one `fail` function that both share.
 */
#include "cli/ProjectSettings.h"

#include "cli/TrackOptions.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

namespace kinetrace {

namespace {

// Where an object is followed from: its first row with a point, that row's frame, precise centre
// and (where it is a real one) box; `where` names the rows in the file ("table.rows",
// "objects[1].rows").
std::optional<ObjectStart> startIn(const MeasureTable::Contents& table, const std::string& name,
                                   const std::string& where,
                                   const std::function<void(const std::string&)>& fail) {
    // Row 0 holds the origin and the last row is left out too, so a table of 5 rows is searched
    // from 1 to 3. A row without a clock, or whose point is not finite, is passed over.
    for (std::size_t i = 1; i + 1 < table.rows.size() && i < table.clocks.size(); ++i) {
        if (!table.clocks[i] || !std::isfinite(table.clocks[i]->quality.x) ||
            !std::isfinite(table.clocks[i]->quality.y))
            continue;
        const RowClock& clock = *table.clocks[i];
        // Messages count the measured rows from 0, without the origin's row: i = 1 is reported as
        // table.rows[0].
        const std::string row = where + "[" + std::to_string(i - 1) + "]";
        // Checked before the conversion to int below, which holds 2^30 with room to spare.
        if (clock.frame > (1 << 30))
            fail(row + ".clock.frame is not a whole number");
        ObjectStart start;
        start.name = name;
        start.x = clock.quality.x;
        start.y = clock.quality.y;
        start.frame = int(clock.frame);
        if (start.x < 0 || start.y < 0 || start.frame < 0)
            fail(row + ": its point or frame is below 0");
        const PointQuality& q = clock.quality;
        // Both edges belong to the box: left 10 and right 19 make a width of 10. Edges the wrong
        // way round mean no real box, and the start then keeps its initial size.
        if (q.left <= q.right && q.top <= q.bottom) {
            start.boxWidth = q.right - q.left + 1;
            start.boxHeight = q.bottom - q.top + 1;
        }
        return start;
    }
    // The object is still listed in the settings, only without a start.
    return std::nullopt;
}

} // namespace

ProjectSettings readProjectSettings(const std::string& path) {
    // Always throws, and the code after each call relies on that: a file that did not open would
    // otherwise be read on.
    const auto fail = [&](const std::string& what) { throw UsageError("--project '" + path + "': " + what); };
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        fail("cannot be read");
    }
    std::stringstream content;
    content << in.rdbuf();
    Project project;
    try {
        project = readProject(content.str(), path);
    } catch (const ProjectError& e) {
        fail(e.reason());
    }

    ProjectSettings settings;
    settings.thresholds = project.thresholds;
    const std::string originX = originText(project.table.rows.at(0)[0]);
    const std::string originY = originText(project.table.rows.at(0)[1]);
    // Taken only as a pair: with one half blank, neither coordinate is set.
    if (!originX.empty() && !originY.empty()) {
        settings.originX = std::int32_t(std::stol(originX));
        settings.originY = std::int32_t(std::stol(originY));
    }
    settings.recordedRate = project.recordedRate;
    settings.wholeFrame = project.wholeFrame;
    settings.axes = project.axes;
    settings.scale = project.scale;
    settings.range = project.range;
    if (projectFormat(project) == 1) {
        // A project of the format before several objects keeps the batch it always gave (the
        // colour scan, or the --object given): its rows say nothing of which way they were taken.
        settings.objects.push_back({project.objects.at(0), std::nullopt});
    } else {
        for (std::size_t i = 0; i < project.objects.size(); ++i) {
            const MeasuredObject& object = project.objects[i];
            // The first object's rows are in project.table and the others' in moreTables, one
            // place lower: object 2 is read from moreTables[1] and named objects[2].rows in
            // messages.
            const MeasureTable::Contents& rows = i == 0 ? project.table : project.moreTables.at(i - 1);
            settings.objects.push_back(
                {object, startIn(rows, object.name,
                                 i == 0 ? "table.rows" : "objects[" + std::to_string(i) + "].rows", fail)});
        }
    }
    settings.derived = project.derived;
    // Built again from the corners and the size in metres, so a plane that makePlane refuses stops
    // the run here, before any clip is tracked.
    if (project.plane) {
        try {
            settings.plane =
                makePlane(project.plane->corners, project.plane->widthMetres, project.plane->heightMetres);
        } catch (const PlaneError& e) {
            fail(std::string("its plane cannot be used: ") + e.what());
        }
    }
    if (project.lensProfile) {
        try {
            settings.lens = parseLensProfile(*project.lensProfile, "its lens");
        } catch (const LensError& e) {
            fail(e.what());
        }
    }
    if (project.angle) {
        settings.angle = AngleSetting{project.angle->pivotPixel, project.angle->pivotObject,
                                      project.angle->fromPlusX ? analysis::AngleFrom::plusX
                                                               : analysis::AngleFrom::downwardVertical};
    }
    for (const Project::Column& column : project.columns) {
        settings.columns.push_back({column.name, column.formula, column.unit});
    }
    for (const Project::Constant& constant : project.constants) {
        settings.constants.push_back({constant.name, constant.value});
    }
    settings.model = project.model;
    return settings;
}

} // namespace kinetrace
