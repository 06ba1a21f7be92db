// The clip range re-encoded with what was measured drawn on it: the clips kinetrace-track --video
// and the ClipEncoder write, probed by ffprobe and decoded again, against the source clip's own
// clock, the rows tracked and the pictures given; and every way such a clip can fail to be written.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "export/Overlay.h"
#include "export/VideoExport.h"
#include "measure/Calibration.h"
#include "measure/MeasureTable.h"
#include "media/ClipEncoder.h"
#include "media/ClipReader.h"
#include "tests/support/ProbedClock.h"

namespace {

namespace fs = std::filesystem;
using namespace kinetrace;
using kinetrace::testing::probedMicroseconds;
using kinetrace::testing::probeLines;

const std::string trackProgram = KINETRACE_TRACK;
const std::string clips = KINETRACE_VIDEO_CLIPS;
const std::string projectileClip = KINETRACE_PROJECTILE_CLIP;

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty())
            result.push_back(line);
    return result;
}

std::set<std::string> namesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// A folder of its own for each test, removed afterwards.
class Video : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "-" + info->name();
        for (char& c : name)
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '-';
        dir_ = fs::temp_directory_path() / ("kinetrace-video-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "run");
    }
    void TearDown() override { fs::remove_all(dir_); }
    const fs::path& dir() const { return dir_; }

    struct Outcome {
        int exitCode = -1;
        std::string err;
    };
    // kinetrace-track with the arguments (none holds a quote), its errors caught in a file.
    Outcome track(const std::vector<std::string>& args) const {
        std::string command = trackProgram;
        for (const std::string& a : args)
            command += " '" + a + "'";
        const fs::path err = dir_ / "run" / "stderr";
        const int status = std::system((command + " >/dev/null 2>'" + err.string() + "'").c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, readFile(err)};
    }

  private:
    fs::path dir_;
};

// Every frame's presentation time in microseconds as ffprobe reads it, in the order shown.
std::vector<std::int64_t> probedTimes(const std::string& clip) {
    std::vector<std::int64_t> times;
    for (const std::string& line : probeLines("-show_entries frame=best_effort_timestamp_time", clip))
        times.push_back(probedMicroseconds(line));
    return times;
}

// Whether an MP4 holds an edit list: an "edts" box in a track of its "moov" box, walked box by box.
bool hasEditList(const std::string& bytes) {
    const auto size = [&](std::size_t at) {
        return std::size_t(std::uint8_t(bytes[at])) << 24 | std::size_t(std::uint8_t(bytes[at + 1])) << 16 |
               std::size_t(std::uint8_t(bytes[at + 2])) << 8 | std::size_t(std::uint8_t(bytes[at + 3]));
    };
    const std::function<bool(std::size_t, std::size_t)> walk = [&](std::size_t from, std::size_t to) {
        for (std::size_t at = from; at + 8 <= to;) {
            const std::size_t length = size(at);
            const std::string type = bytes.substr(at + 4, 4);
            if (length < 8 || at + length > to)
                return false;
            if (type == "edts")
                return true;
            if ((type == "moov" || type == "trak") && walk(at + 8, at + length))
                return true;
            at += length;
        }
        return false;
    };
    return walk(0, bytes.size());
}

// ---- The clip's clock ------------------------------------------------------------------------

struct ClockCase {
    const char* name;
    const char* clip;
    int first, last, step;
    double slowDown;
};

class VideoClock : public Video, public ::testing::WithParamInterface<ClockCase> {};

// The exported clip holds the frames of the clip range, the first at exactly 0 (no edit list, no
// offset) and each later one at its source time (ffprobe's, of the source clip) less the first's,
// times the slow-down, to the tick of 1/90000 s (and the probe's microsecond).
TEST_P(VideoClock, EachFrameAtItsSourceTimeFromTheFirst) {
    const ClockCase& c = GetParam();
    const std::string source = clips + "/" + c.clip;
    const fs::path video = dir() / "lesson.mp4";
    std::vector<std::string> args = {"-q",
                                     "--origin",
                                     "0,0",
                                     "-o",
                                     (dir() / "rows.txt").string(),
                                     "--range",
                                     std::to_string(c.first) + ":" + std::to_string(c.last) + ":" +
                                         std::to_string(c.step),
                                     "--video",
                                     video.string()};
    if (c.slowDown != 1) {
        args.push_back("--slow-down");
        args.push_back(std::to_string(c.slowDown));
    }
    args.push_back(source);
    const Outcome run = track(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;

    const std::vector<std::int64_t> sourceTimes = probedTimes(source);
    std::vector<std::string> exported;
    for (const std::string& line : probeLines("-show_entries frame=pts_time", video.string()))
        exported.push_back(line.substr(0, line.find(','))); // a picture's side data adds a field
    std::vector<int> frames;
    for (int n = c.first; n <= c.last; n += c.step)
        frames.push_back(n);
    ASSERT_EQ(exported.size(), frames.size());
    EXPECT_EQ(exported.front(), "0.000000");
    const double tick = 1e6 / ClipEncoder::ticksPerSecond;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double expected =
            double(sourceTimes.at(std::size_t(frames[i])) - sourceTimes.at(std::size_t(c.first))) *
            c.slowDown;
        EXPECT_NEAR(double(probedMicroseconds(exported[i])), expected, tick + 1.0 * c.slowDown + 1)
            << "frame " << frames[i];
    }
    EXPECT_EQ(probeLines("-show_entries stream=start_time", video.string()).at(0), "0.000000");
    EXPECT_FALSE(hasEditList(readFile(video)));
    EXPECT_EQ(probeLines("-show_entries stream=codec_name,pix_fmt", video.string()).at(0), "h264,yuv420p");
}

INSTANTIATE_TEST_SUITE_P(Clips, VideoClock,
                         ::testing::Values(ClockCase{"UnevenRateWithBFrames", "uneven.mp4", 0, 59, 1, 1},
                                           ClockCase{"Rate2997EveryThirdSlowed", "h264-29.97fps.mp4", 5, 50,
                                                     3, 2.5},
                                           ClockCase{"CollisionPart", "collision.mp4", 40, 99, 1, 4}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- What is drawn ---------------------------------------------------------------------------

// A project whose objects A and B are drawn in colours the collision's scene has nowhere: green
// and magenta on a grey table with a red and a blue puck.
constexpr const char* kColouredProject = R"({"format": "kinetrace-project", "version": 2,
 "clip": {"path": "x.mp4", "bytes": 1, "frames": 8, "width": 640, "height": 480, "pictureHash": ""},
 "recordedRate": null, "scale": null, "axes": {"angleRadians": 0},
 "thresholds": {"red": "100", "green": "100", "blue": "100"},
 "view": {"auto": false, "centre": false, "wholeFrame": true, "trail": false, "position": 0},
 "table": {"origin": [0, 0], "topRow": 1, "clipNumber": 1, "rows": []},
 "objects": [{"name": "A", "colour": "#00ff00", "mass": null},
             {"name": "B", "colour": "#ff00ff", "mass": null, "topRow": 1, "rows": []}],
 "selectedObject": 0, "everyObjectOnEachFrame": true, "derived": []})";

using IsColour = std::function<bool(int, int, int)>;

// The pixels within `reach` of `near` in a colour that `isColour` tells (from red, green, blue).
std::vector<FramePoint> pixelsOfColour(const RgbFrame& picture, FramePoint near, int reach,
                                       const IsColour& isColour) {
    std::vector<FramePoint> marked;
    for (int y = std::max(0, int(near.y) - reach); y <= std::min(picture.height - 1, int(near.y) + reach);
         ++y)
        for (int x = std::max(0, int(near.x) - reach); x <= std::min(picture.width - 1, int(near.x) + reach);
             ++x) {
            const std::uint32_t p = picture.at(x, y);
            if (isColour(int(p & 0xff), int(p >> 8 & 0xff), int(p >> 16 & 0xff)))
                marked.push_back({double(x), double(y)});
        }
    return marked;
}

// The centre of the ring of `radius` drawn in a colour that `isColour` tells, near
// `near`: the centre (on a quarter-pixel grid, within 5 px) whose ring passes through the most such
// pixels. The trail's crosses of the frames before lie inside the ring and hardly count.
std::optional<FramePoint> ringCentre(const RgbFrame& picture, FramePoint near, const IsColour& isColour,
                                     double radius = kPointRadius) {
    const std::vector<FramePoint> marked = pixelsOfColour(picture, near, int(radius) + 8, isColour);
    int best = 0;
    double sumX = 0, sumY = 0, count = 0;
    for (double dy = -5; dy <= 5; dy += 0.25)
        for (double dx = -5; dx <= 5; dx += 0.25) {
            const FramePoint c{near.x + dx, near.y + dy};
            int on = 0;
            for (const FramePoint& p : marked)
                on += std::abs(std::hypot(p.x - c.x, p.y - c.y) - radius) <= 1.0 ? 1 : 0;
            if (on > best) {
                best = on;
                sumX = sumY = count = 0;
            }
            if (on == best) {
                sumX += c.x;
                sumY += c.y;
                ++count;
            }
        }
    // A ring of radius 8 and 2 px covers about 100 pixels; a third of them at least, as compressed.
    if (best < 30)
        return std::nullopt;
    return FramePoint{sumX / count, sumY / count};
}

// Two pucks followed with --object, exported: in every frame of the exported clip, decoded again,
// each object's ring (its current point) is centred within 1 px of the row tracked for that frame.
TEST_F(Video, CurrentPointsAreDrawnOnTheRowsTracked) {
    std::ofstream(dir() / "coloured.kinetrace") << kColouredProject;
    const fs::path video = dir() / "collision-marked.mp4", rows = dir() / "collision.csv";
    constexpr int originX = 320, originY = 400, first = 10, last = 140;
    const Outcome run = track({"-q", "--project", (dir() / "coloured.kinetrace").string(), "--object",
                               "A=110,250@10:33x33", "--object", "B=520,215@10:41x41", "--origin",
                               std::to_string(originX) + "," + std::to_string(originY), "--format", "csv",
                               "--range", std::to_string(first) + ":" + std::to_string(last), "-o",
                               rows.string(), "--video", video.string(), clips + "/collision.mp4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // The rows: the precise centre, x and y from the origin (y upwards) back in frame pixels.
    std::map<std::pair<std::string, int>, FramePoint> tracked;
    for (const std::string& line : splitLines(readFile(rows))) {
        char object[8] = {};
        int frame = 0;
        double t = 0, x = 0, y = 0;
        if (std::sscanf(line.c_str(), "%7[^,],%d,%lf,%lf,%lf", object, &frame, &t, &x, &y) == 5)
            tracked[{object, frame}] = {originX + x, originY - y};
    }
    ASSERT_EQ(tracked.size(), 2u * (last - first + 1));

    const std::map<std::string, std::function<bool(int, int, int)>> colours = {
        {"A", [](int r, int g, int b) { return g - std::max(r, b) > 70; }},
        {"B", [](int r, int g, int b) { return std::min(r, b) - g > 70; }}};
    ClipReader exported(video.string());
    ASSERT_EQ(exported.length(), last - first + 1);
    double farthest = 0;
    for (int i = 0; i < exported.length(); ++i) {
        const RgbFrame& picture = exported.frameAt(i);
        for (const auto& [object, isColour] : colours) {
            const FramePoint row = tracked.at({object, first + i});
            const std::optional<FramePoint> ring = ringCentre(picture, row, isColour);
            ASSERT_TRUE(ring) << "no ring of " << object << " on frame " << first + i;
            const double off = std::hypot(ring->x - row.x, ring->y - row.y);
            farthest = std::max(farthest, off);
            EXPECT_LE(off, 1.0) << object << " on frame " << first + i;
        }
    }
    std::printf("the rings' centres lie within %.2f px of the rows\n", farthest);
}

// ---- The launched ball: its velocity's arrows, the scale and the projectile's model ----------------

// The generator's truth of the launched ball: its centre on each frame in pixels and the 1 m bar's
// ends (500 px a metre).
struct BallTruth {
    std::vector<FramePoint> centres;
    FramePoint barEnd1, barEnd2;
    double barMetres = 0;
};

BallTruth ballTruth() {
    fs::path path = projectileClip;
    path.replace_extension();
    BallTruth truth;
    for (const std::string& line : splitLines(readFile(path.string() + "-truth.txt"))) {
        FramePoint a, b;
        int frame = 0, visible = 0;
        if (std::sscanf(line.c_str(), "# bar_px %lf %lf %lf %lf length_m %lf", &a.x, &a.y, &b.x, &b.y,
                        &truth.barMetres) == 5) {
            truth.barEnd1 = a;
            truth.barEnd2 = b;
        } else if (line[0] != '#' &&
                   std::sscanf(line.c_str(), "%d %d %lf %lf", &frame, &visible, &a.x, &a.y) == 4)
            truth.centres.push_back(a);
    }
    return truth;
}

double distanceToSegment(FramePoint p, FramePoint a, FramePoint b) {
    const double dx = b.x - a.x, dy = b.y - a.y, length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0) : 0;
    return std::hypot(p.x - (a.x + t * dx), p.y - (a.y + t * dy));
}

// How strongly a pixel (red, green, blue) shows a colour drawn: 0 where not at all.
using Strength = std::function<double(int, int, int)>;

// The tip of the arrow drawn from `from` in a colour whose pixels `strength` weighs, near `near`: the
// tip (on a quarter-pixel grid, within 4 px) whose arrow, its shaft and the two strokes of its head
// kVectorThickness thick as drawArrow draws them, gathers the most of that colour within 16 px of it
// (a matched filter: the encoder's blur spreads the colour without moving its weight).
std::optional<FramePoint> arrowTip(const RgbFrame& picture, FramePoint from, FramePoint near,
                                   const Strength& strength) {
    constexpr int reach = 20;
    std::vector<std::pair<FramePoint, double>> weighed;
    for (int y = std::max(0, int(near.y) - reach); y <= std::min(picture.height - 1, int(near.y) + reach);
         ++y)
        for (int x = std::max(0, int(near.x) - reach); x <= std::min(picture.width - 1, int(near.x) + reach);
             ++x) {
            const std::uint32_t p = picture.at(x, y);
            const double w = strength(int(p & 0xff), int(p >> 8 & 0xff), int(p >> 16 & 0xff));
            if (w > 0)
                weighed.push_back({{double(x), double(y)}, w});
        }
    double best = 0;
    std::vector<std::pair<FramePoint, double>> tried;
    for (double dy = -4; dy <= 4; dy += 0.25)
        for (double dx = -4; dx <= 4; dx += 0.25) {
            const FramePoint tip{near.x + dx, near.y + dy};
            const double angle = std::atan2(tip.y - from.y, tip.x - from.x);
            std::vector<std::pair<FramePoint, FramePoint>> strokes = {{from, tip}};
            for (const double spread : {-kArrowSpread, kArrowSpread})
                strokes.push_back({tip,
                                   {tip.x - kArrowHead * std::cos(angle + spread),
                                    tip.y - kArrowHead * std::sin(angle + spread)}});
            double gathered = 0;
            for (const auto& [p, w] : weighed) {
                if (std::hypot(p.x - tip.x, p.y - tip.y) > 16)
                    continue;
                double nearest = 1e9;
                for (const auto& [a, b] : strokes)
                    nearest = std::min(nearest, distanceToSegment(p, a, b));
                gathered += w * std::max(0.0, 1 - nearest / (kVectorThickness / 2 + 1));
            }
            tried.push_back({tip, gathered});
            best = std::max(best, gathered);
        }
    // The middle of the tips that gather within 2 % of the most: the head's strokes lie nearly along
    // the shaft, so tips a little along it gather nearly as much.
    double sumX = 0, sumY = 0, count = 0;
    for (const auto& [tip, gathered] : tried)
        if (gathered >= 0.98 * best) {
            sumX += tip.x;
            sumY += tip.y;
            ++count;
        }
    if (!(best > 0))
        return std::nullopt;
    return FramePoint{sumX / count, sumY / count};
}

// The ball's colour as drawn: object A's default red, 0xd62728, on a light wall.
const IsColour kRed = [](int r, int g, int b) { return r - std::max(g, b) > 60; };
// The arrow's red by its darkness on the light wall: the picture's brightness keeps every pixel,
// where its colour is kept only once for each 2 x 2 (yuv420p); the colour only tells it from the wall.
const Strength kRedness = [](int r, int g, int b) {
    return r - std::max(g, b) > 15 ? std::max(0.0, 200 - (0.299 * r + 0.587 * g + 0.114 * b)) : 0.0;
};

// The ball followed from its centre on frame 0, the origin on it, metres from the truth's bar, the
// csv and the video written with `more` options.
class BallVideo : public Video {
  protected:
    Outcome trackBall(const std::vector<std::string>& more) const {
        const BallTruth& t = truth();
        const auto number = [](double v) {
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", v);
            return std::string(text);
        };
        // On whole pixels on frame 0, as the origin is given.
        const std::string start =
            std::to_string(std::lround(t.centres[0].x)) + "," + std::to_string(std::lround(t.centres[0].y));
        std::vector<std::string> args = {"-q",
                                         "--origin",
                                         start,
                                         "--object",
                                         start + "@0",
                                         "--scale",
                                         number(t.barEnd1.x) + "," + number(t.barEnd1.y) + "," +
                                             number(t.barEnd2.x) + "," + number(t.barEnd2.y) + "=" +
                                             number(t.barMetres),
                                         "--format",
                                         "csv",
                                         "-o",
                                         (dir() / "ball.csv").string(),
                                         "--video",
                                         (dir() / "ball.mp4").string()};
        args.insert(args.end(), more.begin(), more.end());
        args.push_back(projectileClip);
        return track(args);
    }
    static const BallTruth& truth() {
        static const BallTruth t = ballTruth();
        return t;
    }
    // The csv's columns by their header, a row a frame: frame -> column -> value (empty fields left out).
    std::map<int, std::map<std::string, double>> csvRows() const {
        const std::vector<std::string> lines = splitLines(readFile(dir() / "ball.csv"));
        const auto fields = [](std::string line) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            std::vector<std::string> out;
            std::stringstream in(line);
            for (std::string field; std::getline(in, field, ',');)
                out.push_back(field);
            return out;
        };
        const std::vector<std::string> header = fields(lines.at(0));
        std::map<int, std::map<std::string, double>> rows;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::vector<std::string> values = fields(lines[i]);
            std::map<std::string, double> row;
            for (std::size_t k = 0; k < values.size() && k < header.size(); ++k)
                if (!values[k].empty() && header[k] != "object" && header[k].find("how") == std::string::npos)
                    row[header[k]] = std::atof(values[k].c_str());
            rows[int(row.at("frame"))] = row;
        }
        return rows;
    }
};

// --vectors v: on every frame with a velocity, an arrow from the ball's point whose tip lies within
// 1 px of the point plus the exported velocity times the key's pixels per (m/s); the longest arrow
// is 80 px. The key in the top-right corner is 2 m/s (the ball's speeds, 2.3 to 3.8 m/s, have their
// median nearer 2 than 5) drawn that many times the same pixels per (m/s) long.
TEST_F(BallVideo, VelocityArrowsAreTheExportedVelocityOnTheKeysScale) {
    const Outcome run = trackBall({"--vectors", "v"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto rows = csvRows();
    const FramePoint origin = truth().centres[0];
    const double pixelsPerMetre = 500;
    double fastest = 0;
    for (const auto& [frame, row] : rows)
        if (row.count("vx (m/s)") && row.count("vy (m/s)"))
            fastest = std::max(fastest, std::hypot(row.at("vx (m/s)"), row.at("vy (m/s)")));
    ASSERT_GT(fastest, 0);
    const double perMetrePerSecond = 80 / fastest; // the key's pixels per (m/s)

    ClipReader exported((dir() / "ball.mp4").string());
    ASSERT_EQ(exported.length(), int(rows.size()));
    double farthest = 0;
    int arrows = 0;
    for (const auto& [frame, row] : rows) {
        if (!row.count("vx (m/s)"))
            continue;
        const RgbFrame& picture = exported.frameAt(frame);
        const FramePoint point{origin.x + row.at("x (m)") * pixelsPerMetre,
                               origin.y - row.at("y (m)") * pixelsPerMetre};
        const FramePoint expected{point.x + row.at("vx (m/s)") * perMetrePerSecond,
                                  point.y - row.at("vy (m/s)") * perMetrePerSecond};
        if (expected.x > picture.width - 20 || expected.y < 20) // the tip beyond the picture
            continue;
        const std::optional<FramePoint> tip = arrowTip(picture, point, expected, kRedness);
        ASSERT_TRUE(tip) << "no arrow on frame " << frame;
        const double off = std::hypot(tip->x - expected.x, tip->y - expected.y);
        farthest = std::max(farthest, off);
        EXPECT_LE(off, 1.0) << "frame " << frame;
        ++arrows;
    }
    // The first and last rows have no velocity; a few of the last ones' tips lie beyond the picture.
    EXPECT_GE(arrows, int(rows.size()) - 6);
    std::printf("%d arrows' tips within %.2f px of the exported velocities\n", arrows, farthest);

    // The key: a white arrow on black in the top-right corner, from its leftmost pixel (the shaft's
    // round end, 1 px before its start) to its tip.
    const RgbFrame& picture = exported.frameAt(0);
    const Strength white = [](int r, int g, int b) { return std::min({r, g, b}) > 150 ? 1.0 : 0.0; };
    constexpr int keyY = 16;
    int leftmost = picture.width;
    for (int x = picture.width / 2; x < picture.width; ++x) {
        const std::uint32_t p = picture.at(x, keyY);
        if (white(int(p & 0xff), int(p >> 8 & 0xff), int(p >> 16 & 0xff))) {
            leftmost = x;
            break;
        }
    }
    ASSERT_LT(leftmost, picture.width);
    const FramePoint tail{leftmost + 1.0, double(keyY)};
    const double keyPixels = 2 * perMetrePerSecond;
    const std::optional<FramePoint> keyTip = arrowTip(picture, tail, {tail.x + keyPixels, tail.y}, white);
    ASSERT_TRUE(keyTip);
    std::printf("the key of 2 m/s is %.2f px long, %.2f px expected\n", keyTip->x - tail.x, keyPixels);
    EXPECT_NEAR(keyTip->x - tail.x, keyPixels, 1.0);
    EXPECT_NEAR(keyTip->y, keyY, 1.0);
}

// --fit projectile with --video: on every frame a ring of radius kModelRadius round where the fitted
// model puts the ball at that frame's time, within 1 px of the generator's centre of the ball.
TEST_F(BallVideo, ProjectilesModelRingsTheBallWhereTheTruthHasIt) {
    const Outcome run = trackBall({"--fit", "projectile"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ClipReader exported((dir() / "ball.mp4").string());
    const std::vector<FramePoint>& centres = truth().centres;
    ASSERT_EQ(exported.length(), int(centres.size()));
    double farthest = 0;
    for (int frame = 0; frame < exported.length(); ++frame) {
        const std::optional<FramePoint> ring =
            ringCentre(exported.frameAt(frame), centres[std::size_t(frame)], kRed, kModelRadius);
        ASSERT_TRUE(ring) << "no model's ring on frame " << frame;
        const double off =
            std::hypot(ring->x - centres[std::size_t(frame)].x, ring->y - centres[std::size_t(frame)].y);
        farthest = std::max(farthest, off);
        EXPECT_LE(off, 1.0) << "frame " << frame;
    }
    std::printf("the model's rings lie within %.2f px of the truth\n", farthest);

    // A fit that cannot be made (two frames for five parameters) fails the clip in one line, and the
    // video is written all the same, without a model.
    fs::remove(dir() / "ball.mp4");
    const Outcome failed = trackBall({"--fit", "projectile", "--frames", "0:1"});
    EXPECT_EQ(failed.exitCode, 1) << failed.err;
    EXPECT_NE(failed.err.find("projectile"), std::string::npos) << failed.err;
    EXPECT_EQ(ClipReader((dir() / "ball.mp4").string()).length(), int(centres.size()));
}

// The scale's bar drawn with saveVideo: the strokes across its ends centred within 1 px of the
// scale's two points, the generator's 1 m bar.
TEST_F(Video, ScaleBarEndsAtTheScalesPoints) {
    const BallTruth truth = ballTruth();
    Overlay overlay;
    overlay.timeStamp = false;
    overlay.scale = overlayScaleOf(makeScale(truth.barEnd1, truth.barEnd2, truth.barMetres));
    EXPECT_EQ(overlay.scale->text, "1 m");
    ClipReader reader(projectileClip);
    const fs::path video = dir() / "scale.mp4";
    ASSERT_EQ(saveVideo(reader, overlay, ClipRange{0, 4, 1}, video.string()), 5);
    ClipReader exported(video.string());
    const IsColour magenta = [](int r, int g, int b) { return std::min(r, b) - g > 70; };
    const FramePoint a = truth.barEnd1, b = truth.barEnd2;
    const double length = std::hypot(b.x - a.x, b.y - a.y);
    const FramePoint along{(b.x - a.x) / length, (b.y - a.y) / length}, across{-along.y, along.x};
    double farthest = 0;
    for (int frame = 0; frame < exported.length(); ++frame)
        for (const FramePoint& end : {a, b}) {
            // The stroke across the end: the middle of its extent along the bar (its pixels beyond the
            // bar's own thickness) and across it. Its colour is kept once for each 2 x 2 pixels, so an
            // extent's pixel at a block's edge may be lost: half a pixel at most each way.
            double alongLow = 1e9, alongHigh = -1e9, acrossLow = 1e9, acrossHigh = -1e9;
            for (const FramePoint& p : pixelsOfColour(exported.frameAt(frame), end, 10, magenta)) {
                const double u = (p.x - end.x) * along.x + (p.y - end.y) * along.y;
                const double v = (p.x - end.x) * across.x + (p.y - end.y) * across.y;
                if (std::abs(u) > 4 || std::abs(v) > 9)
                    continue;
                acrossLow = std::min(acrossLow, v), acrossHigh = std::max(acrossHigh, v);
                if (std::abs(v) >= 2.5)
                    alongLow = std::min(alongLow, u), alongHigh = std::max(alongHigh, u);
            }
            ASSERT_LT(alongLow, 1e9) << "no stroke at the end " << end.x << "," << end.y << " on frame "
                                     << frame;
            EXPECT_GE(acrossHigh - acrossLow, 10) << "the stroke across the end " << end.x << "," << end.y;
            const double offAlong = (alongLow + alongHigh) / 2, offAcross = (acrossLow + acrossHigh) / 2;
            farthest = std::max(farthest, std::hypot(offAlong, offAcross));
            EXPECT_LE(std::hypot(offAlong, offAcross), 1.0)
                << "the end " << end.x << "," << end.y << " on frame " << frame << " is off by " << offAlong
                << " along, " << offAcross << " across";
        }
    std::printf("the scale bar's ends lie within %.2f px of the scale's points\n", farthest);
}

// The pieces drawn where they belong, on a black picture of odd size: the ring's pixels at its
// radius, the cross's arms, the glyphs of the time stamp inside its box, nothing outside.
TEST(Overlay, DrawsEachPieceWhereItBelongs) {
    RgbFrame picture{101, 61, std::vector<std::uint32_t>(101 * 61, 0)};
    Overlay overlay;
    overlay.objects.push_back({0x00ff00, {{0, 20, 40}, {1, 30, 40}, {2, 50.5, 30.25}}, {}});
    overlay.timeStamp = false;
    drawOverlay(picture, overlay, 2, 0);
    const std::uint32_t green = 0x00ff00; // red lowest: green in the middle byte either way
    int ring = 0, cross = 0, elsewhere = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            if (picture.at(x, y) == 0)
                continue;
            EXPECT_EQ(picture.at(x, y), green) << x << "," << y;
            const double r = std::hypot(x - 50.5, y - 30.25);
            const bool onCross = (std::abs(y - 40) == 0 && (std::abs(x - 20) <= kTrailCrossArm ||
                                                            std::abs(x - 30) <= kTrailCrossArm)) ||
                                 ((x == 20 || x == 30) && std::abs(y - 40) <= kTrailCrossArm);
            if (std::abs(r - kPointRadius) <= kPointThickness / 2)
                ++ring;
            else if (onCross)
                ++cross;
            else
                ++elsewhere;
        }
    EXPECT_GT(ring, 80);
    EXPECT_EQ(cross, 2 * (4 * kTrailCrossArm + 1));
    EXPECT_EQ(elsewhere, 0);

    // The time stamp: its text, and white glyphs on a black box in the top-left corner.
    EXPECT_EQ(timeStampText(1.2345), "t = 1.234 s");
    EXPECT_EQ(timeStampText(0), "t = 0.000 s");
    RgbFrame stamped{200, 40, std::vector<std::uint32_t>(200 * 40, 0x808080)};
    Overlay stamp;
    drawOverlay(stamped, stamp, 0, 2.5);
    int white = 0;
    for (int y = 0; y < stamped.height; ++y)
        for (int x = 0; x < stamped.width; ++x) {
            const std::uint32_t p = stamped.at(x, y);
            const bool inBox = x < 2 + textWidth("t = 2.500 s", kTimeStampScale) + 8 && y < 2 + 7 * 2 + 8;
            if (!inBox) {
                EXPECT_EQ(p, 0x808080u) << x << "," << y;
            }
            white += p == 0xffffffu ? 1 : 0;
        }
    EXPECT_GT(white, 100);
}

// A dashed path: dashes of kDash px and gaps of kDashGap along it, running on across its corner.
TEST(Overlay, DashesRunOnAlongThePath) {
    RgbFrame picture{60, 60, std::vector<std::uint32_t>(60 * 60, 0)};
    drawDashedPath(picture, {{5, 10}, {25, 10}, {25, 50}}, 0xffffff, 1);
    std::string along;
    for (int x = 5; x <= 25; ++x)
        along += picture.at(x, 10) ? '#' : '.';
    for (int y = 11; y <= 50; ++y)
        along += picture.at(25, y) ? '#' : '.';
    // Each dash 8 px long covers 9 pixels' centres, each gap 6 px long 5; the second dash, from 14 px
    // to 22 px, turns the corner at 20 px.
    EXPECT_EQ(along, "#########.....#########.....#########.....#########.....#####");
}

// Each printable ASCII character has a glyph of its own, within its 5 x 7 cell: none left blank (but
// the space), none drawn twice; a character beyond ASCII is a blank.
TEST(Overlay, EveryPrintableCharacterHasAGlyphOfItsOwn) {
    std::map<std::vector<std::uint32_t>, char> glyphs;
    for (char c = ' '; c <= '~'; ++c) {
        RgbFrame cell{7, 9, std::vector<std::uint32_t>(7 * 9, 0)};
        EXPECT_EQ(drawText(cell, 1, 1, std::string(1, c), 0xffffff), 5);
        int lit = 0;
        for (int y = 0; y < cell.height; ++y)
            for (int x = 0; x < cell.width; ++x)
                if (cell.at(x, y) != 0) {
                    ++lit;
                    EXPECT_TRUE(x >= 1 && x <= 5 && y >= 1 && y <= 7) << c;
                }
        EXPECT_EQ(lit == 0, c == ' ') << c;
        const auto [place, added] = glyphs.emplace(cell.pixels, c);
        EXPECT_TRUE(added) << "'" << c << "' is drawn as '" << place->second << "'";
    }
    RgbFrame cell{7, 9, std::vector<std::uint32_t>(7 * 9, 0)};
    drawText(cell, 1, 1, "\xc3", 0xffffff);
    EXPECT_EQ(std::count(cell.pixels.begin(), cell.pixels.end(), 0u), 7 * 9);
}

// ---- The encoder's pictures ------------------------------------------------------------------

// Pictures of odd size lose their last column and row; what remains comes back as it was given,
// to the compression's few levels: a picture of four coloured quarters.
TEST_F(Video, OddPicturesLoseTheirLastColumnAndRow) {
    constexpr int width = 161, height = 121;
    RgbFrame picture{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    const std::uint32_t quarters[4] = {0x2020c0, 0x20c020, 0xc02020, 0xc0c0c0}; // red lowest
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.pixels[std::size_t(y) * width + std::size_t(x)] = quarters[(y >= 60) * 2 + (x >= 80)];
    const fs::path clip = dir() / "odd.mp4";
    {
        ClipEncoder encoder(clip.string(), width, height);
        EXPECT_EQ(encoder.outputWidth(), 160);
        EXPECT_EQ(encoder.outputHeight(), 120);
        for (int n = 0; n < 5; ++n)
            encoder.write(picture, 10 + n * 0.04);
        encoder.finish();
    }
    EXPECT_EQ(probeLines("-show_entries stream=width,height", clip.string()).at(0), "160,120");
    ClipReader reader(clip.string());
    ASSERT_EQ(reader.length(), 5);
    const RgbFrame& back = reader.frameAt(4);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 20}, {140, 20}, {20, 100}, {140, 100}}) {
        const std::uint32_t given = picture.at(x, y), got = back.at(x, y);
        for (int shift = 0; shift < 24; shift += 8)
            EXPECT_NEAR(int(got >> shift & 0xff), int(given >> shift & 0xff), 6) << x << "," << y;
    }
}

// ---- Clips that cannot be written ----------------------------------------------------------------

// A picture of noise that compresses badly, so that a clip of a few of them fills any small limit.
RgbFrame noisePicture(int width, int height, unsigned seed) {
    RgbFrame picture{width, height, std::vector<std::uint32_t>(std::size_t(width) * height)};
    for (std::uint32_t& p : picture.pixels) {
        seed = seed * 1664525u + 1013904223u;
        p = seed >> 8;
    }
    return picture;
}

// `pictures` pictures of noise into `target` at 30 a second, the temporary file limited to
// `byteLimit` bytes (0: none).
void writeNoise(const std::string& target, int width, int height, int pictures, std::int64_t byteLimit) {
    EncodeSettings settings;
    settings.byteLimit = byteLimit;
    ClipEncoder encoder(target, width, height, settings);
    for (int n = 0; n < pictures; ++n)
        encoder.write(noisePicture(width, height, unsigned(n)), n / 30.0);
    encoder.finish();
}

struct FailureCase {
    const char* name;
    // Writes (or tries to) to `target`; throws what the failure throws.
    std::function<void(const fs::path& dir, const std::string& target)> attempt;
    const char* message; // what the one line says after the file's name
};

class VideoFailure : public Video, public ::testing::WithParamInterface<FailureCase> {};

// Each failure: one ClipEncodeError of one line naming the file and the reason; the file of that
// name as it was before, and nothing else left in its folder.
TEST_P(VideoFailure, LeavesTheOldFileAndNothingElse) {
    const FailureCase& c = GetParam();
    const fs::path target = dir() / "lesson.mp4";
    const std::string before = "the clip shown last week\n";
    std::ofstream(target) << before;
    std::ofstream(dir() / "notes.txt") << "a file, not a folder\n";
    const std::set<std::string> names = namesIn(dir());
    std::string message;
    try {
        c.attempt(dir(), target.string());
    } catch (const ClipEncodeError& e) {
        message = e.what();
    }
    EXPECT_NE(message.find(c.message), std::string::npos) << message;
    EXPECT_EQ(message.find('\n'), std::string::npos) << message;
    EXPECT_EQ(readFile(target), before);
    EXPECT_EQ(namesIn(dir()), names);
}

INSTANTIATE_TEST_SUITE_P(
    Causes, VideoFailure,
    ::testing::Values(FailureCase{"FolderUnderAFile",
                                  [](const fs::path& dir, const std::string&) {
                                      ClipEncoder((dir / "notes.txt" / "lesson.mp4").string(), 64, 48);
                                  },
                                  "notes.txt/lesson.mp4' cannot be written: Not a directory"},
                      FailureCase{"MissingFolder",
                                  [](const fs::path& dir, const std::string&) {
                                      ClipEncoder((dir / "no-such-folder" / "lesson.mp4").string(), 64, 48);
                                  },
                                  "lesson.mp4' cannot be written: No such file or directory"},
                      FailureCase{"DiskFullHalfway",
                                  [](const fs::path&, const std::string& target) {
                                      writeNoise(target, 320, 240, 60, 200000); // room for a few pictures
                                  },
                                  "lesson.mp4' cannot be written: No space left on device"},
                      FailureCase{"DiskFullAtTheIndex",
                                  [](const fs::path& dir, const std::string& target) {
                                      // The size of the whole clip, then a little less than that: the
                                      // pictures fit, the index at the end does not.
                                      const fs::path whole = dir / "measure.mp4";
                                      writeNoise(whole.string(), 64, 48, 30, 0);
                                      const auto size = std::int64_t(fs::file_size(whole));
                                      fs::remove(whole);
                                      writeNoise(target, 64, 48, 30, size - 100);
                                  },
                                  "lesson.mp4' cannot be written: No space left on device"},
                      FailureCase{"CancelledHalfway",
                                  [](const fs::path&, const std::string& target) {
                                      ClipReader reader(clips + "/collision.mp4");
                                      saveVideo(reader, Overlay{}, ClipRange{0, 59, 1}, target, {},
                                                [](int written, int) { return written < 30; });
                                  },
                                  "lesson.mp4' was not written: the export was cancelled"},
                      FailureCase{"TimesThatDoNotRise",
                                  [](const fs::path&, const std::string& target) {
                                      ClipEncoder encoder(target, 64, 48);
                                      encoder.write(noisePicture(64, 48, 1), 0.5);
                                      encoder.write(noisePicture(64, 48, 2), 0.5);
                                  },
                                  "does not come after the one before"},
                      FailureCase{"NoPictures",
                                  [](const fs::path&, const std::string& target) {
                                      ClipEncoder(target, 64, 48).finish();
                                  },
                                  "lesson.mp4' cannot be written: no picture to write"}),
    [](const auto& info) { return std::string(info.param.name); });

// The command's own refusals of --video: one line and its usage, before any clip is read, nothing
// written; a video that cannot be written fails its clip in one line, nothing left behind.
TEST_F(Video, CommandSaysInOneLineWhatCannotBeWritten) {
    std::ofstream(dir() / "notes.txt") << "a file, not a folder\n";
    const std::string clip = clips + "/uneven.mp4";
    struct Refusal {
        std::vector<std::string> args;
        std::string line;
    };
    const std::string d = dir().string();
    const std::vector<Refusal> refusals = {
        {{"--video", d + "/notes.txt/out.mp4", clip},
         "kinetrace-track: --video '" + d + "/notes.txt/out.mp4': there is no folder '" + d + "/notes.txt'"},
        {{"--video", d + "/missing/out.mp4", clip},
         "kinetrace-track: --video '" + d + "/missing/out.mp4': there is no folder '" + d + "/missing'"},
        {{"--video", d + "/out.mp4", clip, clips + "/collision.mp4"},
         "kinetrace-track: --video '" + d +
             "/out.mp4' is not a folder: with several clips, --video names an existing folder"},
        {{"--video", clips, clip},
         "kinetrace-track: the video of '" + clip + "' would replace '" + clips +
             "/uneven.mp4'; name it with --video"},
        {{"--slow-down", "2", clip}, "kinetrace-track: --slow-down goes with --video"},
        {{"--vectors", "v", clip}, "kinetrace-track: --vectors goes with --video or --strobe"},
        {{"--video", d + "/out.mp4", "--vectors", "v,x", clip},
         "kinetrace-track: --vectors needs v, a, v,a or none, not 'v,x'"},
        {{"--video", d + "/out.mp4", "--vectors", "v,v", clip},
         "kinetrace-track: --vectors needs v, a, v,a or none, not 'v,v'"},
        {{"--video", d + "/out.mp4", "--slow-down", "0", clip},
         "kinetrace-track: --slow-down needs a factor above 0 and at most 1000, not '0'"},
        {{"--video", d + "/out.mp4", "--slow-down", "fast", clip},
         "kinetrace-track: --slow-down: 'fast' is not a number of times"},
    };
    for (const Refusal& r : refusals) {
        std::vector<std::string> args = {"--origin", "0,0", "-o", d};
        args.insert(args.end(), r.args.begin(), r.args.end());
        const Outcome run = track(args);
        EXPECT_EQ(run.exitCode, 2) << r.line;
        const std::vector<std::string> said = splitLines(run.err);
        ASSERT_FALSE(said.empty()) << r.line;
        EXPECT_EQ(said.front(), r.line);
        EXPECT_EQ(namesIn(dir()), (std::set<std::string>{"notes.txt", "run"})) << r.line;
    }

    // A video that fails as it is written (here at its rename: a folder has the video's name) fails
    // its clip in one line; the folder stays, and nothing is left beside it.
    fs::create_directories(dir() / "taken" / "uneven.mp4");
    const Outcome failed = track({"-q", "--origin", "0,0", "-o", d, "--video", d + "/taken", clip});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(splitLines(failed.err),
              (std::vector<std::string>{"kinetrace-track: '" + clip + "': '" + d +
                                        "/taken/uneven.mp4' cannot be written: Is a directory"}));
    EXPECT_EQ(namesIn(dir() / "taken"), (std::set<std::string>{"uneven.mp4"}));
    EXPECT_TRUE(fs::is_empty(dir() / "taken" / "uneven.mp4"));

    // Several clips into a folder: each one's video named after it.
    fs::create_directories(dir() / "videos");
    const Outcome both = track(
        {"-q", "--origin", "0,0", "-o", d, "--video", d + "/videos", clip, clips + "/h264-29.97fps.mp4"});
    ASSERT_EQ(both.exitCode, 0) << both.err;
    EXPECT_EQ(namesIn(dir() / "videos"), (std::set<std::string>{"h264-29.97fps.mp4", "uneven.mp4"}));
    EXPECT_EQ(probeLines("-show_entries stream=nb_frames", d + "/videos/uneven.mp4").at(0), "60");
}

} // namespace
