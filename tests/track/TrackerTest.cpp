// The object tracker on clips the generator writes and FFmpeg decodes, against the generator's
// truth: how near every frame's point lies, how often its errors lie within its sigma, that a
// hidden object is lost and found again as it comes back, that a look-alike is not taken, that the
// colour it reads lies where the object was painted, and the boxes it must refuse.

#include "track/Tracker.h"
#include "media/ClipReader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kinetrace::ClipReader;
using kinetrace::track::Box;
using kinetrace::track::Found;
using kinetrace::track::Method;
using kinetrace::track::Point;
using kinetrace::track::Settings;
using kinetrace::track::TrackError;

const std::string kScenes = KINETRACE_SCENES;

struct TruthRow {
    int frame = 0;
    bool visible = false; // none of the object hidden
    double x = 0, y = 0;
    double shown = 0; // the share in view
};

struct SceneTruth {
    int box = 0;
    std::vector<TruthRow> rows;
};

// The truth file beside a scene's clip: wall.mp4, wall-truth.txt.
SceneTruth readTruth(const std::string& clip) {
    const std::string stem = clip.substr(0, clip.rfind('.'));
    std::ifstream in(kScenes + "/" + stem + "-truth.txt");
    SceneTruth truth;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("# box\t", 0) == 0)
            truth.box = std::stoi(line.substr(6));
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        TruthRow row;
        int visible = 0;
        fields >> row.frame >> visible >> row.x >> row.y >> row.shown;
        row.visible = visible == 1;
        truth.rows.push_back(row);
    }
    return truth;
}

// The square box of the scene's size round the object's true centre at `frame`.
Box boxAt(const SceneTruth& truth, int frame) {
    const TruthRow& row = truth.rows.at(std::size_t(frame));
    const int half = truth.box / 2;
    return {int(std::lround(row.x)) - half, int(std::lround(row.y)) - half, 2 * half + 1, 2 * half + 1};
}

struct Tracked {
    int frame = 0;
    Point point;
};

// How the tracker is given the frames: the decoded picture (its luma for the template, its
// colours interpolated where the colour method searches), or the RGB pictures alone, as for a
// clip stored turned or of more than 8 bits.
enum class Reading { decoded, rgb };

// A run as the program makes it: started on `first` with the box round the truth there, then
// every `step`-th frame to `last` (backward for a negative step).
std::vector<Tracked> run(const std::string& clip, const SceneTruth& truth, const Settings& settings,
                         int first, int last, int step, Reading reading = Reading::decoded) {
    ClipReader reader(kScenes + "/" + clip);
    kinetrace::DecodedPicture decoded;
    const auto picture = [&](int n) {
        if (reading == Reading::rgb)
            return kinetrace::track::pictureOf(reader.frameAt(n));
        reader.decodeFrame(n, decoded);
        return kinetrace::track::pictureOf(decoded);
    };
    auto tracker = kinetrace::track::makeTracker(settings);
    tracker->init(picture(first), boxAt(truth, first), first);
    std::vector<Tracked> points;
    for (int n = first + step; step > 0 ? n <= last : n >= last; n += step)
        points.push_back({n, tracker->update(picture(n), n)});
    return points;
}

// Where the truth puts the method's point. The template follows the boxed patch, so its point is
// the box's centre carried with the object: the truth moved by the box's offset from the object's
// centre on the frame it was boxed. The colour methods give the centre of the object's pixels.
struct Expected {
    const SceneTruth& truth;
    double offsetX = 0, offsetY = 0;
    Expected(const SceneTruth& t, Method method, int first) : truth(t) {
        if (method != Method::templateMatch)
            return;
        const Box box = boxAt(t, first);
        offsetX = box.left + (box.width - 1) / 2.0 - t.rows[std::size_t(first)].x;
        offsetY = box.top + (box.height - 1) / 2.0 - t.rows[std::size_t(first)].y;
    }
    double dx(const Tracked& p) const { return p.point.x - (truth.rows[std::size_t(p.frame)].x + offsetX); }
    double dy(const Tracked& p) const { return p.point.y - (truth.rows[std::size_t(p.frame)].y + offsetY); }
};

struct Coverage {
    int errors = 0, within1 = 0, within2 = 0;
    void add(double error, double sigma) {
        ++errors;
        within1 += std::abs(error) <= sigma;
        within2 += std::abs(error) <= 2 * sigma;
    }
    double share1() const { return double(within1) / errors; }
    double share2() const { return double(within2) / errors; }
};

// What a run got right and wrong against the truth.
struct Judged {
    double maxError = 0, meanError = 0;
    int found = 0;
    int visibleNotFound = 0; // wholly visible, not within three frames of coming back, not found
    int hiddenPlaced = 0;    // wholly hidden, yet given a place (found or doubtful)
    int partWrong = 0;       // partly hidden, found, and farther than the case allows
    int worstRefind = 0;     // frames from coming back into view to being found, at the most
    Coverage coverage;
    std::string firstFault;
};

Judged judge(const std::vector<Tracked>& points, const Expected& expected, double limit) {
    Judged j;
    double sum = 0;
    int sinceBack = 1000; // frames wholly visible since it last was not
    int refind = -1;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Tracked& p = points[i];
        const TruthRow& row = expected.truth.rows[std::size_t(p.frame)];
        const bool goingOut =
            i + 1 < points.size() && !expected.truth.rows[std::size_t(points[i + 1].frame)].visible;
        sinceBack = row.visible ? sinceBack + 1 : 0;
        if (sinceBack == 1)
            refind = 0;
        const bool found = p.point.flag == Found::found;
        const auto fault = [&](const std::string& what) {
            if (j.firstFault.empty())
                j.firstFault = "frame " + std::to_string(p.frame) + ": " + what + " (" + p.point.why + ")";
        };
        if (row.shown == 0 && p.point.flag != Found::lost) {
            ++j.hiddenPlaced;
            fault("hidden, yet placed");
        }
        if (refind >= 0 && row.visible) {
            if (found) {
                j.worstRefind = std::max(j.worstRefind, refind);
                refind = -1;
            } else {
                ++refind;
            }
        }
        if (!found) {
            if (row.visible && sinceBack > 3 && !goingOut) {
                ++j.visibleNotFound;
                fault("in view, not found");
            }
            continue;
        }
        const double error = std::hypot(expected.dx(p), expected.dy(p));
        if (!row.visible) {
            if (error > 1.0) {
                ++j.partWrong;
                fault("partly hidden, found " + std::to_string(error) + " px off");
            }
            continue;
        }
        ++j.found;
        sum += error;
        if (error > limit)
            fault("found " + std::to_string(error) + " px off");
        j.maxError = std::max(j.maxError, error);
        j.coverage.add(expected.dx(p), p.point.sigmaX);
        j.coverage.add(expected.dy(p), p.point.sigmaY);
    }
    j.meanError = j.found > 0 ? sum / j.found : NAN;
    return j;
}

std::string summary(const std::string& clip, const Judged& j) {
    char text[256];
    std::snprintf(text, sizeof text,
                  "%-24s found %3d  max %.3f px  mean %.3f px  within 1 sigma %.0f %%  2 sigma %.0f %%  "
                  "re-found after %d frames",
                  clip.c_str(), j.found, j.maxError, j.meanError, 100 * j.coverage.share1(),
                  100 * j.coverage.share2(), j.worstRefind);
    return text;
}

Settings settingsFor(Method method) {
    Settings settings;
    settings.method = method;
    return settings;
}

struct SceneCase {
    const char* clip;
    Method method;
    double maxError;  // px, for every wholly visible frame found
    double meanError; // px, over them; NaN: not judged
    Reading reading = Reading::decoded;
};

// Clean clips: within 0.5 px, 0.3 px on average, read as the command and the window read them
// (the decoded picture) and, for two, from the RGB pictures alone (where the colour method's
// chroma is the nearest sample's, up to half a pixel from its place, and its weighed centre must
// make up for it). With noise, blur, light, turning and things in front: within 1 px; and so the
// red puck of the collision, touching the blue one in its box.
const SceneCase kScenesTracked[] = {
    {"wall-clean.mp4", Method::templateMatch, 0.5, 0.3},
    {"wall-clean.mp4", Method::templateMatch, 0.5, 0.3, Reading::rgb},
    {"wall-clean.avi", Method::templateMatch, 0.5, 0.3},
    {"cart-clean.mp4", Method::templateMatch, 0.5, 0.3},
    {"turning-clean.mp4", Method::templateMatch, 0.5, 0.3},
    {"stick-clean.mp4", Method::colour, 0.5, 0.3},
    {"stick-clean.mp4", Method::colour, 0.5, 0.3, Reading::rgb},
    {"wall.mp4", Method::templateMatch, 1.0, NAN},
    {"wall-mjpeg.avi", Method::templateMatch, 1.0, NAN},
    {"cart.mp4", Method::templateMatch, 1.0, NAN},
    {"light.mp4", Method::templateMatch, 1.0, NAN},
    {"blur.mp4", Method::templateMatch, 1.0, NAN},
    {"noise.mp4", Method::templateMatch, 1.0, NAN},
    {"turning.mp4", Method::templateMatch, 1.0, NAN},
    {"post.mp4", Method::templateMatch, 1.0, NAN},
    {"hand.mp4", Method::templateMatch, 1.0, NAN},
    {"stick.mp4", Method::colour, 1.0, NAN},
    {"post.mp4", Method::colour, 1.0, NAN},
    {"hand.mp4", Method::colour, 1.0, NAN},
    {"cart.mp4", Method::colour, 1.0, NAN},
    {"wall.mp4", Method::colour, 1.0, NAN},
    {"stick-lossless.mkv", Method::colour, 0.5, 0.3},
    {"collision.mp4", Method::templateMatch, 1.0, NAN},
    // Boxed at the frame's edge, the box reaching beyond it and clipped; and 46 px a frame from
    // the first step on, farther than the object's size.
    {"edge.mp4", Method::templateMatch, 1.0, NAN},
    {"edge.mp4", Method::colour, 1.0, NAN},
    {"fast.mp4", Method::templateMatch, 1.0, NAN},
};

// Every frame of every scene, forward from the first: each wholly visible frame found and near
// the truth, each wholly hidden frame lost, found again within three frames of coming back.
TEST(Tracker, FollowsEveryScenesObjectWithinItsLimits) {
    for (const SceneCase& c : kScenesTracked) {
        SCOPED_TRACE(c.clip);
        const SceneTruth truth = readTruth(c.clip);
        ASSERT_FALSE(truth.rows.empty()) << "no truth for " << c.clip;
        const auto points =
            run(c.clip, truth, settingsFor(c.method), 0, int(truth.rows.size()) - 1, 1, c.reading);
        const Judged j = judge(points, Expected(truth, c.method, 0), c.maxError);
        const char* by = c.method == Method::colour      ? " colour"
                         : c.method == Method::threshold ? " threshold"
                                                         : "";
        std::printf(
            "%s\n",
            summary(c.clip + std::string(by) + (c.reading == Reading::rgb ? " (RGB)" : ""), j).c_str());
        EXPECT_LE(j.maxError, c.maxError) << j.firstFault;
        if (!std::isnan(c.meanError)) {
            EXPECT_LE(j.meanError, c.meanError);
        }
        EXPECT_EQ(j.visibleNotFound, 0) << j.firstFault;
        EXPECT_EQ(j.hiddenPlaced, 0) << j.firstFault;
        EXPECT_EQ(j.partWrong, 0) << j.firstFault;
        EXPECT_LE(j.worstRefind, 2) << "found again only " << j.worstRefind << " frames after coming back";
    }
}

// Each method's sigma against its errors, pooled over the clips with sensor noise (and blur,
// light, turning, things in front), the template's each in two takes of the noise: about 68 % of
// the errors within 1 sigma and 95 % within 2 sigma, as a normal error would give, in x and y
// together.
struct CoverageCase {
    Method method;
    std::vector<const char*> clips;
};
const CoverageCase kCoverage[] = {
    {Method::templateMatch,
     {"wall.mp4", "wall-seed2.mp4", "wall-mjpeg.avi", "cart.mp4", "light.mp4", "blur.mp4", "noise.mp4",
      "turning.mp4", "turning-seed2.mp4", "post.mp4", "hand.mp4"}},
    {Method::colour, {"stick.mp4", "post.mp4", "hand.mp4", "cart.mp4", "wall.mp4"}},
};

TEST(Tracker, ErrorsLieWithinTheirSigmaAsANormalErrorWould) {
    for (const CoverageCase& c : kCoverage) {
        SCOPED_TRACE(c.method == Method::colour ? "colour" : "template");
        Coverage pooled;
        for (const char* clip : c.clips) {
            const SceneTruth truth = readTruth(clip);
            const auto points = run(clip, truth, settingsFor(c.method), 0, int(truth.rows.size()) - 1, 1);
            const Judged j = judge(points, Expected(truth, c.method, 0), 1.0);
            std::printf("%s\n", summary(clip, j).c_str());
            pooled.errors += j.coverage.errors;
            pooled.within1 += j.coverage.within1;
            pooled.within2 += j.coverage.within2;
        }
        std::printf("pooled: %d errors, %.1f %% within 1 sigma, %.1f %% within 2 sigma\n", pooled.errors,
                    100 * pooled.share1(), 100 * pooled.share2());
        EXPECT_GE(pooled.share1(), 0.60);
        EXPECT_LE(pooled.share1(), 0.76);
        EXPECT_GE(pooled.share2(), 0.93);
    }
}

// Runs backward and with a step: the prediction goes by frame numbers, not by the count of
// calls, so such a run follows the object as one forward through every frame does. Started at
// the last frame (-1 for `first`) or at a frame inside the clip.
struct StepCase {
    const char* clip;
    Method method;
    int first;
    int step;
};
const StepCase kStepRuns[] = {
    {"wall.mp4", Method::templateMatch, -1, -2}, {"stick.mp4", Method::colour, -1, -2},
    {"light.mp4", Method::templateMatch, 0, 3},  {"turning.mp4", Method::templateMatch, 60, -1},
    {"post.mp4", Method::templateMatch, -1, -3},
};

TEST(Tracker, FollowsTheObjectBackwardAndWithAStep) {
    for (const StepCase& c : kStepRuns) {
        SCOPED_TRACE(std::string(c.clip) + " by " + std::to_string(c.step));
        const SceneTruth truth = readTruth(c.clip);
        const int last = int(truth.rows.size()) - 1;
        const int first = c.first < 0 ? last : c.first;
        const auto points = run(c.clip, truth, settingsFor(c.method), first, c.step > 0 ? last : 0, c.step);
        ASSERT_FALSE(points.empty());
        const Judged j = judge(points, Expected(truth, c.method, first), 1.0);
        std::printf("%s\n", summary(std::string(c.clip) + " by " + std::to_string(c.step), j).c_str());
        EXPECT_LE(j.maxError, 1.0) << j.firstFault;
        EXPECT_EQ(j.visibleNotFound, 0) << j.firstFault;
        EXPECT_EQ(j.hiddenPlaced, 0) << j.firstFault;
        EXPECT_LE(j.worstRefind, 2) << j.firstFault;
    }
}

// A second ball of the same look hangs still beside the path: as the object passes it, a frame
// may be doubtful or lost, but none is found at the look-alike, and the object is taken up again
// after it.
TEST(Tracker, DoesNotTakeTheLookAlike) {
    const SceneTruth truth = readTruth("lookalike.mp4");
    const auto points =
        run("lookalike.mp4", truth, settingsFor(Method::templateMatch), 0, int(truth.rows.size()) - 1, 1);
    const Expected expected(truth, Method::templateMatch, 0);
    int found = 0, doubtful = 0;
    for (const Tracked& p : points) {
        if (p.point.flag == Found::doubtful)
            ++doubtful;
        if (p.point.flag != Found::found)
            continue;
        ++found;
        EXPECT_LE(std::hypot(expected.dx(p), expected.dy(p)), 1.0) << "frame " << p.frame;
    }
    std::printf("lookalike: %d found, %d doubtful of %zu\n", found, doubtful, points.size());
    EXPECT_GE(found, int(points.size()) * 3 / 4);
    EXPECT_EQ(points.back().point.flag, Found::found);
}

// Started beside the look-alike, where the first search (nothing yet known of the motion) takes
// both in: the look-alike is never given as the object found; the frames are doubtful, saying
// why, until the object is given again by hand.
TEST(Tracker, StartedBesideTheLookAlikeDoesNotTakeIt) {
    const SceneTruth truth = readTruth("lookalike.mp4");
    // The frame where the object passes nearest to the look-alike, at 150, 115.
    int nearest = 0;
    for (const TruthRow& row : truth.rows)
        if (std::hypot(row.x - 150, row.y - 115) <
            std::hypot(truth.rows[std::size_t(nearest)].x - 150, truth.rows[std::size_t(nearest)].y - 115))
            nearest = row.frame;
    const auto points =
        run("lookalike.mp4", truth, settingsFor(Method::templateMatch), nearest - 3, nearest + 12, 1);
    const Expected expected(truth, Method::templateMatch, nearest - 3);
    for (const Tracked& p : points) {
        if (p.point.flag == Found::found)
            EXPECT_LE(std::hypot(expected.dx(p), expected.dy(p)), 1.0) << "frame " << p.frame;
        else
            EXPECT_NE(p.point.why.find("second match"), std::string::npos) << p.point.why;
    }
}

// A row of beads alike, 14 px apart, boxed on the middle one: with nothing known of the motion a
// neighbour is as likely as the bead boxed, so no frame is found on a neighbour; each is found on
// the bead boxed or doubtful, saying why.
TEST(Tracker, BeadsAlikeAreNeverTakenForTheOneBoxed) {
    const SceneTruth truth = readTruth("beads.mp4");
    const auto points =
        run("beads.mp4", truth, settingsFor(Method::templateMatch), 0, int(truth.rows.size()) - 1, 1);
    const Expected expected(truth, Method::templateMatch, 0);
    int doubtful = 0;
    for (const Tracked& p : points) {
        if (p.point.flag == Found::found) {
            EXPECT_LE(std::hypot(expected.dx(p), expected.dy(p)), 1.0) << "frame " << p.frame;
        } else {
            ++doubtful;
            EXPECT_EQ(p.point.flag, Found::doubtful) << "frame " << p.frame << ": " << p.point.why;
            EXPECT_NE(p.point.why.find("second match"), std::string::npos) << p.point.why;
        }
    }
    EXPECT_GT(doubtful, 0);
}

// A hand-given point where the object was lost: the tracker takes its look there and goes on.
TEST(Tracker, RetakeAtAHandGivenPointGoesOnFromThere) {
    const SceneTruth truth = readTruth("post.mp4");
    ClipReader reader(kScenes + "/post.mp4");
    for (const Method method : {Method::templateMatch, Method::colour}) {
        auto tracker = kinetrace::track::makeTracker(settingsFor(method));
        tracker->init(kinetrace::track::pictureOf(reader.frameAt(0)), boxAt(truth, 0), 0);
        // Given by hand on the first frame wholly in view after the post, then tracked on.
        int back = 0;
        for (int n = 40; n < int(truth.rows.size()); ++n)
            if (truth.rows[std::size_t(n)].visible) {
                back = n;
                break;
            }
        const TruthRow& given = truth.rows[std::size_t(back)];
        tracker->retake(kinetrace::track::pictureOf(reader.frameAt(back)), given.x, given.y, back);
        for (int n = back + 1; n < back + 10; ++n) {
            const Point p = tracker->update(kinetrace::track::pictureOf(reader.frameAt(n)), n);
            ASSERT_EQ(p.flag, Found::found) << "frame " << n << ": " << p.why;
            EXPECT_LE(std::hypot(p.x - truth.rows[std::size_t(n)].x, p.y - truth.rows[std::size_t(n)].y), 1.0)
                << "frame " << n;
            // The mask: the colour method's selected pixels over the search area, one 255 each;
            // the template's scores with 255 at the best match only.
            const auto& mask = tracker->mask();
            ASSERT_EQ(mask.values.size(), std::size_t(mask.area.width) * mask.area.height);
            const auto selected = std::count(mask.values.begin(), mask.values.end(), std::uint8_t{255});
            if (method == Method::colour) {
                EXPECT_EQ(selected, p.pixels);
                EXPECT_EQ(mask.area.width, p.searched.width);
            } else {
                EXPECT_EQ(selected, 1);
            }
        }
    }
}

// The decoded picture's part with its chroma interpolated where the clip says the samples lie:
// the red ball's redness (R - G, which the chroma alone makes) lies where the ball was painted.
// The ball is shaded alike along x and y, so the centre of its redness lies as far from the ball's
// true centre down the picture as across it, on average over the clip (the codec's rounding of the
// colour moves each frame's by a tenth of a pixel or two).
TEST(Tracker, DecodedColourLiesWhereTheBallWasPainted) {
    const SceneTruth truth = readTruth("stick-clean.mp4");
    ClipReader reader(kScenes + "/stick-clean.mp4");
    kinetrace::DecodedPicture decoded;
    kinetrace::RgbFrame part;
    double across = 0, down = 0;
    int frames = 0;
    for (int n = 0; n < int(truth.rows.size()); n += 2) {
        const TruthRow& row = truth.rows[std::size_t(n)];
        // The ball's box and 4 px more round it, for the colour the codec spreads beyond it.
        const int half = truth.box / 2 + 4, left = int(std::lround(row.x)) - half,
                  top = int(std::lround(row.y)) - half;
        reader.decodeFrame(n, decoded);
        decoded.convertPartExactly(left, top, 2 * half + 1, 2 * half + 1, part);
        double sum = 0, sumX = 0, sumY = 0;
        for (int y = 0; y < part.height; ++y)
            for (int x = 0; x < part.width; ++x) {
                const std::uint32_t pixel = part.pixels[std::size_t(y) * part.width + x];
                const double redness = std::max(0, int(pixel & 255) - int((pixel >> 8) & 255));
                sum += redness;
                sumX += redness * (left + x);
                sumY += redness * (top + y);
            }
        across += sumX / sum - row.x;
        down += sumY / sum - row.y;
        ++frames;
    }
    std::printf("the ball's redness off its centre: %.3f px across, %.3f px down\n", across / frames,
                down / frames);
    EXPECT_NEAR(down / frames, across / frames, 0.1);
}

// The threshold method is the colour scan of the whole frame: on the clip where a bright ball
// is hidden for some frames, every frame in view near the truth and every hidden one lost.
TEST(Tracker, ThresholdMethodIsTheColourScanOfTheWholeFrame) {
    ClipReader reader(std::string(KINETRACE_TEST_CLIPS) + "/lost.avi");
    std::ifstream in(std::string(KINETRACE_TEST_CLIPS) + "/lost-truth.txt");
    auto tracker = kinetrace::track::makeTracker(settingsFor(Method::threshold));
    tracker->init(kinetrace::track::pictureOf(reader.frameAt(0)), {10, 20, 21, 21}, 0);
    int frames = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int frame = 0;
        double x = 0, y = 0;
        std::string seen;
        fields >> frame >> x >> y >> seen;
        if (seen == "second")
            continue;
        ++frames;
        const Point p = tracker->update(kinetrace::track::pictureOf(reader.frameAt(frame)), frame);
        if (seen == "hidden") {
            EXPECT_EQ(p.flag, Found::lost) << "frame " << frame;
            continue;
        }
        ASSERT_EQ(p.flag, Found::found) << "frame " << frame << ": " << p.why;
        EXPECT_LE(std::hypot(p.x - x, p.y - y), 1.0) << "frame " << frame;
        EXPECT_GT(p.sigmaX, 0);
        EXPECT_EQ(tracker->mask().values.size(), std::size_t(reader.width()) * reader.height());
    }
    EXPECT_GT(frames, 30);
}

// Boxes no method can start on: each refused with one line saying why, and a tracker refused a
// box stays as it was (it goes on following the object it was started on).
TEST(Tracker, RefusesABadBoxAndStaysAsItWas) {
    const SceneTruth truth = readTruth("wall.mp4");
    ClipReader reader(kScenes + "/wall.mp4");
    const kinetrace::RgbFrame first = reader.frameAt(0);
    const auto picture = kinetrace::track::pictureOf(first);
    // A patch of plain colour the size of the object's box, for the uniform case.
    kinetrace::RgbFrame plain = first;
    std::fill(plain.pixels.begin(), plain.pixels.end(), 0x808080u);
    struct BadBox {
        Box box;
        bool uniform;
        const char* words;
    };
    const BadBox bad[] = {
        {{10, 10, 0, 20}, false, "no size"},
        {{10, 10, 20, -3}, false, "no size"},
        {{0, 0, 321, 20}, false, "larger than the frame"},
        {{400, 10, 20, 20}, false, "outside the frame"},
        {{-30, -30, 20, 20}, false, "outside the frame"},
        {{318, 100, 20, 20}, false, "too little to match"},
        {{-18, 100, 20, 20}, false, "too little to match"},
        {{-16, 100, 20, 80}, false, "too little to match"},
        {{100, 100, 27, 27}, true, "nothing to match"},
    };
    for (const Method method : {Method::templateMatch, Method::colour, Method::threshold}) {
        auto tracker = kinetrace::track::makeTracker(settingsFor(method));
        auto fresh = kinetrace::track::makeTracker(settingsFor(method));
        tracker->init(picture, boxAt(truth, 0), 0);
        fresh->init(picture, boxAt(truth, 0), 0);
        for (const BadBox& b : bad) {
            SCOPED_TRACE(b.words);
            try {
                tracker->init(b.uniform ? kinetrace::track::pictureOf(plain) : picture, b.box, 0);
                ADD_FAILURE() << "the box was taken";
            } catch (const TrackError& e) {
                const std::string message = e.what();
                EXPECT_NE(message.find(b.words), std::string::npos) << message;
                EXPECT_EQ(message.find('\n'), std::string::npos) << message;
            }
        }
        // A hand-given point outside the frame, or before any box, is refused as well.
        EXPECT_THROW(tracker->retake(picture, -3, 50, 0), TrackError);
        EXPECT_THROW(tracker->retake(picture, 50, NAN, 0), TrackError);
        EXPECT_THROW(kinetrace::track::makeTracker(settingsFor(method))->retake(picture, 50, 50, 0),
                     TrackError);
        const kinetrace::RgbFrame& next = reader.frameAt(1);
        const Point a = tracker->update(kinetrace::track::pictureOf(next), 1);
        const Point b = fresh->update(kinetrace::track::pictureOf(next), 1);
        EXPECT_EQ(a.flag, b.flag);
        EXPECT_EQ(a.x, b.x);
        EXPECT_EQ(a.y, b.y);
    }
}

// A blank frame (a camera's dropped picture, one grey everywhere) holds nothing to match: each
// method says the object is lost there, and why, and finds it again on the next frame.
TEST(Tracker, ABlankFrameIsLostAndTheNextFound) {
    const SceneTruth truth = readTruth("wall.mp4");
    ClipReader reader(kScenes + "/wall.mp4");
    kinetrace::RgbFrame blank = reader.frameAt(0);
    std::fill(blank.pixels.begin(), blank.pixels.end(), 0x808080u);
    for (const Method method : {Method::templateMatch, Method::colour}) {
        SCOPED_TRACE(method == Method::colour ? "colour" : "template");
        auto tracker = kinetrace::track::makeTracker(settingsFor(method));
        tracker->init(kinetrace::track::pictureOf(reader.frameAt(0)), boxAt(truth, 0), 0);
        ASSERT_EQ(tracker->update(kinetrace::track::pictureOf(reader.frameAt(1)), 1).flag, Found::found);
        const Point none = tracker->update(kinetrace::track::pictureOf(blank), 2);
        EXPECT_EQ(none.flag, Found::lost);
        EXPECT_FALSE(none.why.empty());
        const Point back = tracker->update(kinetrace::track::pictureOf(reader.frameAt(3)), 3);
        EXPECT_EQ(back.flag, Found::found) << back.why;
    }
}

// The box for a click without a drag: round the clicked object with room about it, at least 15
// px a side, inside the frame, also where the object is cut by the frame's edge.
TEST(Tracker, DefaultBoxHoldsTheClickedObject) {
    const SceneTruth truth = readTruth("wall-clean.mp4");
    ClipReader reader(kScenes + "/wall-clean.mp4");
    const auto picture = kinetrace::track::pictureOf(reader.frameAt(0));
    const TruthRow& ball = truth.rows[0];
    const Box box = kinetrace::track::defaultBox(picture, ball.x + 2, ball.y - 1);
    EXPECT_GE(box.width, 15);
    EXPECT_LE(box.width, 45);
    EXPECT_LE(box.left, ball.x - 9);
    EXPECT_GE(box.left + box.width - 1, ball.x + 9);
    EXPECT_LE(box.top, ball.y - 9);
    EXPECT_GE(box.top + box.height - 1, ball.y + 9);
    auto tracker = kinetrace::track::makeTracker(settingsFor(Method::templateMatch));
    EXPECT_NO_THROW(tracker->init(picture, box, 0));
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{319.0, 239.0}, std::pair{-50.0, 500.0}}) {
        const Box corner = kinetrace::track::defaultBox(picture, x, y);
        EXPECT_GE(corner.width, 15);
        EXPECT_GE(corner.left, 0);
        EXPECT_GE(corner.top, 0);
        EXPECT_LE(corner.left + corner.width, picture.width);
        EXPECT_LE(corner.top + corner.height, picture.height);
    }
}

} // namespace
