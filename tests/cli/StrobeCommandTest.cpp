// kinetrace-track --strobe on the generator's ball launched at 3.0 m/s, 40 degrees up, at 120 frames
// a second beside a 1 m bar of 500 px: the PNG decoded again shows the ball cut out at each row
// shown, where the truth has it, each velocity arrow's tip where the row's velocity puts it, and the
// scale bar as long as the scale; the SVG holds the same as shapes; every way the picture is refused
// or cannot be written says so in one line.

#include <gtest/gtest.h>

#include "export/StrobePicture.h"
#include "media/ClipReader.h"
#include "media/PictureEncoder.h"
#include "tests/support/CommandRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kinetrace::FramePoint;
using kinetrace::testing::Outcome;
using kinetrace::testing::readFile;

const std::string trackProgram = KINETRACE_TRACK;
const std::string projectileClip = KINETRACE_PROJECTILE_CLIP;
const std::string dragClip = KINETRACE_PROJECTILE_DRAG_CLIP;

// The scene's scale (tools/Scenes.cpp): its bar from 60 to 560 px is 1 m; the ball's centre on frame
// 0, where it is boxed.
constexpr double kPixelsPerMetre = 500;
constexpr double kOriginX = 40, kOriginY = 400;
constexpr int kEvery = 10;
// The object's colour (the first object's default) and the arrows' longest length.
constexpr std::uint32_t kObjectColour = 0xd62728;
constexpr double kLongestArrow = 80;

// The truth's centre of the ball on each frame, in frame pixels.
std::map<int, FramePoint> truthCentres() {
    fs::path path = projectileClip;
    path.replace_extension();
    std::ifstream in(path.string() + "-truth.txt");
    std::map<int, FramePoint> centres;
    for (std::string line; std::getline(in, line);) {
        int frame = 0, visible = 0;
        double x = 0, y = 0;
        if (line[0] != '#' && std::sscanf(line.c_str(), "%d %d %lf %lf", &frame, &visible, &x, &y) == 4)
            centres[frame] = {x, y};
    }
    return centres;
}

// One row of the csv: its pixel (x and y in metres from the origin back in frame pixels, y down)
// and its velocity in m/s (y upwards), where it has one.
struct Row {
    int frame = 0;
    FramePoint pixel;
    std::optional<FramePoint> velocity;
    bool acceleration = false;
};

std::vector<Row> csvRows(const std::string& text) {
    std::istringstream in(text);
    std::string line;
    std::getline(in, line);
    std::map<std::string, std::size_t> column;
    const auto fieldsOf = [](const std::string& l) {
        std::vector<std::string> fields;
        std::stringstream s(l);
        for (std::string f; std::getline(s, f, ',');)
            fields.push_back(f);
        if (!l.empty() && l.back() == ',')
            fields.emplace_back();
        return fields;
    };
    const std::vector<std::string> header = fieldsOf(line.substr(0, line.find('\r')));
    for (std::size_t i = 0; i < header.size(); ++i)
        column[header[i]] = i;
    std::vector<Row> rows;
    while (std::getline(in, line)) {
        const std::vector<std::string> f = fieldsOf(line.substr(0, line.find('\r')));
        Row row;
        row.frame = std::stoi(f.at(column.at("frame")));
        row.pixel = {kOriginX + std::stod(f.at(column.at("x (m)"))) * kPixelsPerMetre,
                     kOriginY - std::stod(f.at(column.at("y (m)"))) * kPixelsPerMetre};
        const std::string& vx = f.at(column.at("vx (m/s)"));
        if (!vx.empty())
            row.velocity = FramePoint{std::stod(vx), std::stod(f.at(column.at("vy (m/s)")))};
        row.acceleration = !f.at(column.at("ax (m/s^2)")).empty();
        rows.push_back(row);
    }
    return rows;
}

// The rows the picture shows: every kEvery-th from the first.
std::vector<Row> shownRows(const std::vector<Row>& rows) {
    std::vector<Row> shown;
    for (std::size_t i = 0; i < rows.size(); i += kEvery)
        shown.push_back(rows[i]);
    return shown;
}

// Where a row's velocity arrow ends: the velocity times the pixels a m/s of the key, which makes
// the longest arrow of the picture 80 px (y upwards in metres, down in the frame).
std::map<int, FramePoint> arrowTips(const std::vector<Row>& shown) {
    double longest = 0;
    for (const Row& row : shown)
        if (row.velocity)
            longest = std::max(longest, std::hypot(row.velocity->x, row.velocity->y));
    std::map<int, FramePoint> tips;
    for (const Row& row : shown)
        if (row.velocity)
            tips[row.frame] = {row.pixel.x + row.velocity->x * kLongestArrow / longest,
                               row.pixel.y - row.velocity->y * kLongestArrow / longest};
    return tips;
}

int channel(std::uint32_t p, int c) {
    return int(p >> (8 * c) & 0xff);
}

bool isObjectColour(std::uint32_t p) {
    return std::abs(channel(p, 0) - 0xd6) < 8 && std::abs(channel(p, 1) - 0x27) < 8 &&
           std::abs(channel(p, 2) - 0x28) < 8;
}

bool isGuideColour(std::uint32_t p) {
    return channel(p, 0) == 0xc8 && channel(p, 1) == 0 && channel(p, 2) == 0xc8;
}

class StrobeCommand : public kinetrace::testing::CommandRun {
  protected:
    StrobeCommand() : CommandRun(trackProgram, "kinetrace-strobe-") {}
    // The ball followed from its centre on frame 0, metres from the bar, the csv beside the picture.
    Outcome strobe(const std::string& picture, const std::vector<std::string>& more = {}) const {
        std::vector<std::string> args = {"-q",
                                         "--origin",
                                         "40,400",
                                         "--object",
                                         "40,300@0",
                                         "--scale",
                                         "60,462,560,462=1",
                                         "--format",
                                         "csv",
                                         "-o",
                                         (dir_ / "ball.csv").string(),
                                         "--strobe",
                                         (dir_ / picture).string(),
                                         "--every",
                                         std::to_string(kEvery)};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(projectileClip);
        return run(args);
    }
};

// The PNG at the clip's size: at each row shown the dark ball (its centre, weighted by its darkness,
// within 1 px of the row's pixel and of the truth), each velocity arrow's tip within 1 px of the
// row's pixel plus its velocity times the key's pixels per m/s, and the scale bar 500 px long.
TEST_F(StrobeCommand, PictureShowsTheBallAtItsRowsWithItsVelocityAndTheScale) {
    const Outcome outcome = strobe("ball.png");
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const std::vector<Row> shown = shownRows(csvRows(readFile(dir_ / "ball.csv")));
    ASSERT_EQ(shown.size(), 6u); // rows 0, 10, ..., 50
    kinetrace::ClipReader reader((dir_ / "ball.png").string());
    ASSERT_EQ(reader.width(), 640);
    ASSERT_EQ(reader.height(), 480);
    kinetrace::RgbFrame picture;
    reader.readFrame(0, picture);
    const std::map<int, FramePoint> truth = truthCentres();

    double offRow = 0, offTruth = 0;
    for (const Row& row : shown) {
        double sum = 0, sx = 0, sy = 0;
        for (int y = int(row.pixel.y) - 11; y <= int(row.pixel.y) + 11; ++y)
            for (int x = int(row.pixel.x) - 11; x <= int(row.pixel.x) + 11; ++x) {
                if (std::hypot(x - row.pixel.x, y - row.pixel.y) > 10)
                    continue;
                const std::uint32_t p = picture.at(x, y);
                const double dark = std::max(0, 300 - (channel(p, 0) + channel(p, 1) + channel(p, 2)));
                sum += dark;
                sx += dark * x;
                sy += dark * y;
            }
        ASSERT_GT(sum, 0) << "no ball at frame " << row.frame;
        const FramePoint ball{sx / sum, sy / sum};
        const FramePoint& true_ = truth.at(row.frame);
        offRow = std::max(offRow, std::hypot(ball.x - row.pixel.x, ball.y - row.pixel.y));
        offTruth = std::max(offTruth, std::hypot(ball.x - true_.x, ball.y - true_.y));
        EXPECT_LT(std::hypot(ball.x - row.pixel.x, ball.y - row.pixel.y), 1.0) << "frame " << row.frame;
        EXPECT_LT(std::hypot(ball.x - true_.x, ball.y - true_.y), 1.0) << "frame " << row.frame;
    }
    std::printf("the balls in the picture lie within %.2f px of the rows and %.2f px of the truth\n", offRow,
                offTruth);

    // Each arrow's tip: of the object's colour near the line from the row to where its tip belongs,
    // the pixel farthest from the row, half the line's thickness back.
    const std::map<int, FramePoint> tips = arrowTips(shown);
    ASSERT_EQ(tips.size(), 5u); // the first row has no velocity
    double offTip = 0;
    for (const Row& row : shown) {
        if (!tips.contains(row.frame))
            continue;
        const FramePoint tip = tips.at(row.frame);
        const double length = std::hypot(tip.x - row.pixel.x, tip.y - row.pixel.y);
        const double ux = (tip.x - row.pixel.x) / length, uy = (tip.y - row.pixel.y) / length;
        std::optional<FramePoint> farthest;
        double reach = 0;
        for (int y = int(tip.y) - 20; y <= int(tip.y) + 20; ++y)
            for (int x = int(tip.x) - 20; x <= int(tip.x) + 20; ++x) {
                if (x < 0 || y < 0 || x >= picture.width || y >= picture.height ||
                    !isObjectColour(picture.at(x, y)))
                    continue;
                const double along = (x - row.pixel.x) * ux + (y - row.pixel.y) * uy;
                const double across = std::abs(-(x - row.pixel.x) * uy + (y - row.pixel.y) * ux);
                const double distance = std::hypot(x - row.pixel.x, y - row.pixel.y);
                if (along > length - 15 && along < length + 4 && across < 4 && distance > reach) {
                    reach = distance;
                    farthest = FramePoint{double(x), double(y)};
                }
            }
        ASSERT_TRUE(farthest) << "no arrow at frame " << row.frame;
        const double back = kinetrace::kStrobeArrowThickness / 2 / reach;
        const FramePoint found{farthest->x - (farthest->x - row.pixel.x) * back,
                               farthest->y - (farthest->y - row.pixel.y) * back};
        const double off = std::hypot(found.x - tip.x, found.y - tip.y);
        offTip = std::max(offTip, off);
        EXPECT_LT(off, 1.0) << "frame " << row.frame;
    }
    std::printf("the arrows' tips lie within %.2f px of the rows' velocities\n", offTip);

    // The scale bar along the bar of the scene: its length, less its round ends, is the scale's 500 px.
    int left = picture.width, right = -1;
    for (int y = 459; y <= 465; ++y) // the bar 2 px thick at 462, its text from 466 on
        for (int x = 0; x < picture.width; ++x)
            if (isGuideColour(picture.at(x, y))) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    EXPECT_EQ(right - left - kinetrace::kStrobeScaleThickness, kPixelsPerMetre);
}

// Every number in the attribute `name` of each element `tag` of the drawing, in order.
std::vector<std::vector<double>> attributes(const std::string& svg, const std::string& tag,
                                            const std::string& name, const std::string& with = "") {
    std::vector<std::vector<double>> found;
    const std::regex element("<" + tag + "( [^>]*)/?>");
    const std::regex attribute(" " + name + "=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), element); it != std::sregex_iterator();
         ++it) {
        const std::string attrs = (*it)[1];
        std::smatch value;
        if (attrs.find(with) == std::string::npos || !std::regex_search(attrs, value, attribute))
            continue;
        std::vector<double> numbers;
        std::string text = value[1];
        std::replace(text.begin(), text.end(), ',', ' ');
        std::istringstream in(text);
        for (double n = 0; in >> n;)
            numbers.push_back(n);
        found.push_back(numbers);
    }
    return found;
}

// The SVG, well-formed XML (xmllint): the background embedded as a PNG, a ring of the object's
// colour centred on each row shown, each velocity arrow (and dashed acceleration arrow) from the
// row, the velocity's head pointing where the row's velocity puts its tip, the keys, the scale bar
// on its ends, the clip's name and the time step as text.
TEST_F(StrobeCommand, DrawingHoldsTheRowsAsShapes) {
    const Outcome outcome = strobe("ball.svg", {"--vectors", "v,a"});
    ASSERT_EQ(outcome.exitCode, 0) << outcome.err;
    const fs::path drawing = dir_ / "ball.svg";
    EXPECT_EQ(std::system(("xmllint --noout '" + drawing.string() + "'").c_str()), 0);
    const std::string svg = readFile(drawing);
    EXPECT_NE(svg.find("version=\"1.1\" width=\"640\" height=\"480\""), std::string::npos);
    EXPECT_NE(svg.find("<title>projectile.mp4</title>"), std::string::npos);
    EXPECT_NE(svg.find("xlink:href=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
    EXPECT_NE(svg.find(">every 10th frame: 0.08333 s</text>"), std::string::npos);
    EXPECT_NE(svg.find(">projectile.mp4</text>"), std::string::npos);
    EXPECT_NE(svg.find(">2 m/s</text>"), std::string::npos) << "the velocity's key";

    const std::vector<Row> rows = csvRows(readFile(dir_ / "ball.csv"));
    const std::vector<Row> shown = shownRows(rows);
    const auto cx = attributes(svg, "circle", "cx", "stroke=\"#d62728\"");
    const auto cy = attributes(svg, "circle", "cy", "stroke=\"#d62728\"");
    ASSERT_EQ(cx.size(), shown.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        EXPECT_NEAR(cx[i].at(0), shown[i].pixel.x, 2e-3) << "frame " << shown[i].frame;
        EXPECT_NEAR(cy[i].at(0), shown[i].pixel.y, 2e-3) << "frame " << shown[i].frame;
    }

    // Each arrow: <g class="arrow-v"> holding its line from the row and its head, a triangle whose
    // first point is the tip.
    const std::map<int, FramePoint> tips = arrowTips(shown);
    const std::regex arrow(
        R"re(<g class="arrow-(v|a)">\n<line x1="([^"]+)" y1="([^"]+)"[^>]*/>\n<polygon points="([^,]+),([^ ]+) )re");
    std::vector<FramePoint> velocityFeet, velocityTips;
    int accelerations = 0;
    for (auto it = std::sregex_iterator(svg.begin(), svg.end(), arrow); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m[1] == "a") {
            ++accelerations;
            continue;
        }
        velocityFeet.push_back({std::stod(m[2]), std::stod(m[3])});
        velocityTips.push_back({std::stod(m[4]), std::stod(m[5])});
    }
    ASSERT_EQ(velocityFeet.size(), tips.size());
    std::size_t k = 0;
    for (const Row& row : shown) {
        if (!tips.contains(row.frame))
            continue;
        EXPECT_NEAR(velocityFeet[k].x, row.pixel.x, 2e-3) << "frame " << row.frame;
        EXPECT_NEAR(velocityFeet[k].y, row.pixel.y, 2e-3) << "frame " << row.frame;
        EXPECT_NEAR(velocityTips[k].x, tips.at(row.frame).x, 1e-2) << "frame " << row.frame;
        EXPECT_NEAR(velocityTips[k].y, tips.at(row.frame).y, 1e-2) << "frame " << row.frame;
        ++k;
    }
    EXPECT_EQ(accelerations,
              std::count_if(shown.begin(), shown.end(), [](const Row& r) { return r.acceleration; }));
    EXPECT_NE(svg.find("<g class=\"key-v\">"), std::string::npos);
    EXPECT_NE(svg.find("<g class=\"key-a\">"), std::string::npos);
    EXPECT_NE(svg.find("stroke-dasharray"), std::string::npos) << "the accelerations dashed";
    EXPECT_NE(svg.find("<line class=\"scale\" x1=\"60\" y1=\"462\" x2=\"560\" y2=\"462\""),
              std::string::npos);
}

// What the command refuses before any clip is read: one line, then the usage, exit status 2, nothing
// written.
TEST_F(StrobeCommand, RefusesInOneLine) {
    std::ofstream(dir_ / "notes.txt") << "a file, not a folder\n";
    const std::string d = dir_.string();
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--strobe", d + "/ball.png", "--every", "0"},
         "--every needs a whole number of rows from 1 to 100000, not '0'"},
        {{"--strobe", d + "/ball.png", "--every", "x"},
         "--every needs a whole number of rows from 1 to 100000, not 'x'"},
        {{"--every", "5"}, "--every goes with --strobe (or --calibrate-lens)"},
        {{"--vectors", "v"}, "--vectors goes with --video or --strobe"},
        {{"--strobe", d + "/ball.png", "--vectors", "speed"},
         "--vectors needs v, a, v,a or none, not 'speed'"},
        {{"--strobe", d + "/ball.jpg"},
         "--strobe '" + d + "/ball.jpg': the picture is a .png or .svg file, or a folder"},
        {{"--strobe", d + "/notes.txt/ball.png"},
         "--strobe '" + d + "/notes.txt/ball.png': there is no folder '" + d + "/notes.txt'"},
        {{"--strobe", d + "/ball.png", dragClip},
         "--strobe '" + d +
             "/ball.png' is not a folder: with several clips, --strobe names an existing folder"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--origin", "40,300", "--object", "40,300@0", "-o", d};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.push_back(projectileClip);
        const Outcome outcome = run(args);
        EXPECT_EQ(outcome.exitCode, 2) << c.said;
        EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), "kinetrace-track: " + c.said);
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3) << c.said;
    }
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A picture that cannot be written (a folder has its name) fails its clip in one line, exit status
// 1 as every file that cannot be written; the folder stays and nothing is left beside it. The same
// for the drawing, written by the picture's own code.
TEST_F(StrobeCommand, PictureThatCannotBeWrittenFailsItsClipInOneLine) {
    fs::create_directories(dir_ / "taken" / "projectile.png");
    const Outcome outcome = strobe("taken");
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(outcome.err, "kinetrace-track: '" + projectileClip + "': '" +
                               (dir_ / "taken" / "projectile.png").string() +
                               "' cannot be written: Is a directory\n");
    EXPECT_EQ(namesIn(dir_ / "taken"), (std::set<std::string>{"projectile.png"}));
    EXPECT_TRUE(fs::is_empty(dir_ / "taken" / "projectile.png"));

    const kinetrace::RgbFrame background{4, 3, std::vector<std::uint32_t>(12, 0x808080)};
    for (const char* name : {"drawing.svg", "picture.png"}) {
        fs::create_directories(dir_ / "in-the-way" / name);
        const std::string path = (dir_ / "in-the-way" / name).string();
        std::string message;
        try {
            kinetrace::saveStrobePicture(background, {}, {}, path);
        } catch (const kinetrace::PictureEncodeError& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "'" + path + "' cannot be written: Is a directory");
    }
    EXPECT_EQ(namesIn(dir_ / "in-the-way"), (std::set<std::string>{"drawing.svg", "picture.png"}));
}

} // namespace
