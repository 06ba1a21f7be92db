// How precise a point is, against the generator's truth: the colour scan's precise centre and its
// sigma on 1,100 frames of balls of four sizes at random places, with sensor noise, in H.264 and
// MJPEG; and the flags on a clip where the ball is hidden for some frames and a second ball comes
// into view, tracked as kinetrace-track tracks it.

#include "cli/TrackClip.h"
#include "measure/ColourScan.h"
#include "measure/MeasureTable.h"
#include "measure/PointQuality.h"
#include "media/ClipReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kClips = KINETRACE_TEST_CLIPS;
const kinetrace::ThresholdTexts kThresholds{"100", "100", "100"};

struct TruePlace {
    double x, y;
};

// The truth file's rows by clip, in frame order.
std::map<std::string, std::vector<TruePlace>> precisionTruth() {
    std::ifstream in(kClips + "/precision-truth.txt");
    std::map<std::string, std::vector<TruePlace>> places;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        std::string clip;
        int frame = 0;
        TruePlace p{};
        fields >> clip >> frame >> p.x >> p.y;
        places[clip].push_back(p);
    }
    return places;
}

struct Coverage {
    int frames = 0;
    int within1X = 0, within2X = 0, within1Y = 0, within2Y = 0;
    double sumSquaredRatio = 0; // of error / sigma, x and y
    void add(const kinetrace::PointQuality& q, const TruePlace& truth) {
        ++frames;
        add(q.x - truth.x, q.sigmaX, within1X, within2X);
        add(q.y - truth.y, q.sigmaY, within1Y, within2Y);
    }
    void add(double error, double sigma, int& within1, int& within2) {
        sumSquaredRatio += error * error / (sigma * sigma);
        within1 += std::abs(error) <= sigma;
        within2 += std::abs(error) <= 2 * sigma;
    }
    double fraction(int n) const { return double(n) / frames; }
    double rmsRatio() const { return std::sqrt(sumSquaredRatio / (2.0 * frames)); }
};

// About 68 % of the errors within 1 sigma and 95 % within 2 sigma, in x and in y: the sigma is
// neither too small nor too large for what the scan really gets wrong. Judged on the four clips
// with noise and lossy codecs; the lossless clip without noise, on which the edge's variance was
// set, is shown beside them.
TEST(Precision, TheCentresErrorsLieWithinTheirSigmaAsANormalErrorWould) {
    const auto truth = precisionTruth();
    ASSERT_EQ(truth.size(), 5u) << "precision-truth.txt";
    Coverage all;
    const kinetrace::PanelRowScan scan(kThresholds);
    for (const auto& [clip, places] : truth) {
        kinetrace::ClipReader reader(kClips + "/" + clip);
        ASSERT_EQ(reader.length(), int(places.size())) << clip;
        Coverage one;
        double worstSigma = 0;
        for (int n = 0; n < reader.length(); ++n) {
            const kinetrace::RgbFrame& frame = reader.frameAt(n);
            const kinetrace::PointQuality q =
                kinetrace::scanQuality(scan.scan(frame.pixels.data(), frame.width, frame.height));
            ASSERT_TRUE(q.usable()) << clip << " frame " << n;
            worstSigma = std::max({worstSigma, q.sigmaX, q.sigmaY});
            one.add(q, places[n]);
            if (clip.find("lossless") == std::string::npos)
                all.add(q, places[n]);
        }
        std::printf(
            "%s: %d frames, within 1 sigma x %.3f y %.3f, within 2 sigma x %.3f y %.3f (largest sigma "
            "%.3f px), rms of error / sigma %.3f\n",
            clip.c_str(), one.frames, one.fraction(one.within1X), one.fraction(one.within1Y),
            one.fraction(one.within2X), one.fraction(one.within2Y), worstSigma, one.rmsRatio());
    }
    std::printf(
        "noise and lossy codecs: %d frames, within 1 sigma x %.3f y %.3f, within 2 sigma x %.3f y %.3f, "
        "rms of error / sigma %.3f\n",
        all.frames, all.fraction(all.within1X), all.fraction(all.within1Y), all.fraction(all.within2X),
        all.fraction(all.within2Y), all.rmsRatio());
    ASSERT_GE(all.frames, 1000);
    for (const int within1 : {all.within1X, all.within1Y}) {
        EXPECT_GE(all.fraction(within1), 0.60);
        EXPECT_LE(all.fraction(within1), 0.80);
    }
    for (const int within2 : {all.within2X, all.within2Y}) {
        EXPECT_GE(all.fraction(within2), 0.90);
        EXPECT_LE(all.fraction(within2), 0.99);
    }
}

// The ball hidden in some frames is lost there; while a second ball is in view the centre lies half
// way between the two and is flagged as a jump; everywhere else the point is usable and its
// precise centre is within 4 sigma of the truth. The rows keep the program's centre (0 / 0 when lost).
TEST(Flags, AHiddenBallIsLostAndASecondBallInViewIsAJump) {
    std::ifstream in(kClips + "/lost-truth.txt");
    std::vector<std::string> seen;
    std::vector<TruePlace> places;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
            continue;
        std::istringstream fields(line);
        int frame = 0;
        TruePlace p{};
        std::string state;
        fields >> frame >> p.x >> p.y >> state;
        places.push_back(p);
        seen.push_back(state);
    }
    ASSERT_EQ(places.size(), 40u);
    kinetrace::ClipReader reader(kClips + "/lost.avi");
    kinetrace::MeasureTable table;
    kinetrace::trackClip(reader, kThresholds, kinetrace::ScanArea::panel, 1, table, {});
    ASSERT_EQ(table.RowCount() - 2, 40);
    for (int n = 0; n < 40; ++n) {
        SCOPED_TRACE("frame " + std::to_string(n) + ", " + seen[n]);
        const auto& clock = table.rowClock(n + 1);
        ASSERT_TRUE(clock);
        EXPECT_EQ(clock->frame, n);
        const kinetrace::PointQuality& q = clock->quality;
        if (seen[n] == "hidden") {
            EXPECT_EQ(q.flag, kinetrace::PointFlag::lost);
            EXPECT_EQ(table.cell(0, n + 1), "0");
            EXPECT_EQ(table.cell(1, n + 1), "0");
        } else if (seen[n] == "second") {
            EXPECT_EQ(q.flag, kinetrace::PointFlag::jump);
        } else {
            ASSERT_EQ(q.flag, kinetrace::PointFlag::none);
            EXPECT_LE(std::abs(q.x - places[n].x), 4 * q.sigmaX);
            EXPECT_LE(std::abs(q.y - places[n].y), 4 * q.sigmaY);
        }
    }
}

} // namespace
