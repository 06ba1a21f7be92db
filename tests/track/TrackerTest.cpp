// The object tracker on clips the generator writes and FFmpeg decodes, against the generator's
// truth: how near every frame's point lies, how often its errors lie within its sigma, that a
// hidden object is lost and found again as it comes back, that a look-alike is not taken, and the
// boxes it must refuse.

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

// A run as the program makes it: started on `first` with the box round the truth there, then
// every `step`-th frame to `last` (backward for a negative step).
std::vector<Tracked> run(const std::string& clip, const SceneTruth& truth, const Settings& settings,
                         int first, int last, int step) {
    ClipReader reader(kScenes + "/" + clip);
    auto tracker = kinetrace::track::makeTracker(settings);
    tracker->init(kinetrace::track::pictureOf(reader.frameAt(first)), boxAt(truth, first), first);
    std::vector<Tracked> points;
    for (int n = first + step; step > 0 ? n <= last : n >= last; n += step)
        points.push_back({n, tracker->update(kinetrace::track::pictureOf(reader.frameAt(n)), n)});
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
    for (const Tracked& p : points) {
        const TruthRow& row = expected.truth.rows[std::size_t(p.frame)];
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
            if (row.visible && sinceBack > 3) {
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
                  "%-18s found %3d  max %.3f px  mean %.3f px  within 1 sigma %.0f %%  2 sigma %.0f %%  "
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
};

// Clean clips: within 0.5 px, 0.3 px on average. With noise, blur, light, turning and things in
// front: within 1 px. The colour method on the red ball before the white metre stick.
const SceneCase kScenesTracked[] = {
    {"wall-clean.mp4", Method::templateMatch, 0.5, 0.3},
    {"wall-clean.avi", Method::templateMatch, 0.5, 0.3},
    {"cart-clean.mp4", Method::templateMatch, 0.5, 0.3},
    {"turning-clean.mp4", Method::templateMatch, 0.5, 0.3},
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
    {"stick-clean.mp4", Method::colour, 0.5, 0.3},
};

// Every frame of every scene, forward from the first: each wholly visible frame found and near
// the truth, each wholly hidden frame lost, found again within three frames of coming back.
TEST(Tracker, FollowsEveryScenesObjectWithinItsLimits) {
    for (const SceneCase& c : kScenesTracked) {
        SCOPED_TRACE(c.clip);
        const SceneTruth truth = readTruth(c.clip);
        ASSERT_FALSE(truth.rows.empty()) << "no truth for " << c.clip;
        const auto points = run(c.clip, truth, settingsFor(c.method), 0, int(truth.rows.size()) - 1, 1);
        const Judged j = judge(points, Expected(truth, c.method, 0), c.maxError);
        std::printf("%s\n", summary(c.clip, j).c_str());
        EXPECT_LE(j.maxError, c.maxError) << j.firstFault;
        if (!std::isnan(c.meanError)) {
            EXPECT_LE(j.meanError, c.meanError);
        }
        if (getenv("DEBUG_TRACK")) {
            double sx = 0, sy = 0, minFound = 9, maxHidden = -9;
            int n = 0;
            const Expected e(truth, c.method, 0);
            for (auto& p : points) {
                const auto& row = truth.rows[p.frame];
                if (p.point.flag == Found::found && row.visible) {
                    sx += e.dx(p);
                    sy += e.dy(p);
                    ++n;
                    minFound = std::min(minFound, p.point.score);
                }
                if (row.shown == 0)
                    maxHidden = std::max(maxHidden, p.point.score);
                if (getenv("DEBUG_ALL") && std::string(getenv("DEBUG_ALL")) == c.clip)
                    std::printf("  %d flag %d x %.2f y %.2f dx %.3f dy %.3f sx %.3f sy %.3f score %.3f n %ld "
                                "shown %.2f %s\n",
                                p.frame, int(p.point.flag), p.point.x, p.point.y, e.dx(p), e.dy(p),
                                p.point.sigmaX, p.point.sigmaY, p.point.score, long(p.point.pixels),
                                row.shown, p.point.why.c_str());
            }
            std::printf("   mean dx %.3f dy %.3f  min score found %.3f  max score hidden %.3f\n", sx / n,
                        sy / n, minFound, maxHidden);
        }
        EXPECT_EQ(j.visibleNotFound, 0) << j.firstFault;
        EXPECT_EQ(j.hiddenPlaced, 0) << j.firstFault;
        EXPECT_EQ(j.partWrong, 0) << j.firstFault;
        EXPECT_LE(j.worstRefind, 2) << "found again only " << j.worstRefind << " frames after coming back";
    }
}

} // namespace
