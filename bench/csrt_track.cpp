// csrt-track: follows boxed objects through a clip with OpenCV's CSRT tracker, for comparing it with
// the program's own tracker on real clips (bench/realclips_bench.sh with OTHER set to it). The command line
// is the one kinetrace-track takes for a run:
//
//     csrt-track [--plain] [--origin X,Y] [--format csv] -o OUT.csv --object NAME=X,Y@F:WxH [...] CLIP
//
// With --plain it follows them with a plain matcher instead, the baseline a tracker of its own has
// to beat: the boxed patch fixed, a constant velocity, the best match always taken.
//
// For each object, CSRT starts on frame F with the W x H box centred on X,Y (kept inside the
// frame) and follows it forwards to the clip's last frame; a second CSRT, started on F too, follows
// it backwards to frame 0. OUT.csv has one row per object and frame: `object,frame,taken,x (px),
// y (px)`, with x, y the box's centre in frame pixels measured from the origin, y upwards (the
// top-left corner of the top-left pixel is 0,0 in the picture), `taken` = `csrt`, or `lost` with
// no position where CSRT's update says it has lost the object. Other options are ignored. Prints
// nothing on success.

#include "media/ClipReader.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/tracking.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Object {
    std::string name;
    double x = 0, y = 0; // the box's centre in the picture (px, y down)
    int frame = 0;
    int width = 0, height = 0;
};

struct Position {
    bool lost = false;
    double x = 0, y = 0; // in the picture (px, y down)
};

[[noreturn]] void fail(const std::string& message) {
    throw std::runtime_error(message);
}

double number(const std::string& text, const std::string& what) {
    std::size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || !std::isfinite(v))
        fail("not a number for " + what + ": '" + text + "'");
    return v;
}

// NAME=X,Y@F:WxH
Object parseObject(const std::string& arg) {
    const auto eq = arg.rfind('=');
    const auto comma = arg.find(',', eq == std::string::npos ? 0 : eq);
    const auto at = arg.find('@', comma == std::string::npos ? 0 : comma);
    const auto colon = arg.find(':', at == std::string::npos ? 0 : at);
    const auto times = arg.find_first_of("xX", colon == std::string::npos ? 0 : colon);
    if (eq == std::string::npos || eq == 0 || comma == std::string::npos || at == std::string::npos ||
        colon == std::string::npos || times == std::string::npos)
        fail("--object wants NAME=X,Y@F:WxH, not '" + arg + "'");
    Object o;
    o.name = arg.substr(0, eq);
    o.x = number(arg.substr(eq + 1, comma - eq - 1), "the object's x");
    o.y = number(arg.substr(comma + 1, at - comma - 1), "the object's y");
    const double f = number(arg.substr(at + 1, colon - at - 1), "the object's frame");
    const double w = number(arg.substr(colon + 1, times - colon - 1), "the box's width");
    const double h = number(arg.substr(times + 1), "the box's height");
    if (f < 0 || f != std::floor(f) || w < 1 || h < 1)
        fail("--object wants a frame from 0 and a box of at least 1 x 1 px, not '" + arg + "'");
    o.frame = static_cast<int>(f);
    o.width = static_cast<int>(std::lround(w));
    o.height = static_cast<int>(std::lround(h));
    return o;
}

// The picture as the 8-bit BGR image CSRT takes.
void toBgr(const kinetrace::RgbFrame& frame, cv::Mat& bgr) {
    // Red in the lowest byte: R, G, B, padding in memory on a little-endian machine.
    const cv::Mat rgbx(frame.height, frame.width, CV_8UC4, const_cast<std::uint32_t*>(frame.pixels.data()));
    cv::cvtColor(rgbx, bgr, cv::COLOR_RGBA2BGR);
}

Position centre(const cv::Rect& box) {
    return {false, box.x + box.width / 2.0, box.y + box.height / 2.0};
}

// A plain matcher, for comparison: the boxed patch kept fixed, matched in grey by normalised
// cross-correlation around the place a constant velocity predicts, over a search area that grows
// with the speed; the best match always taken.
class PlainMatcher {
  public:
    void init(const cv::Mat& bgr, const cv::Rect& box) {
        cv::cvtColor(bgr(box), patch_, cv::COLOR_BGR2GRAY);
        x_ = box.x + box.width / 2.0;
        y_ = box.y + box.height / 2.0;
        vx_ = vy_ = 0;
    }
    cv::Rect update(const cv::Mat& bgr) {
        cv::Mat grey;
        cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
        const double px = x_ + vx_, py = y_ + vy_;
        const int r =
            static_cast<int>(std::max(patch_.cols, patch_.rows) / 2.0 + 2 * std::hypot(vx_, vy_) + 4);
        const cv::Rect area =
            cv::Rect(static_cast<int>(px - patch_.cols / 2.0) - r,
                     static_cast<int>(py - patch_.rows / 2.0) - r, patch_.cols + 2 * r, patch_.rows + 2 * r) &
            cv::Rect(0, 0, grey.cols, grey.rows);
        if (area.width < patch_.cols || area.height < patch_.rows)
            return {};
        cv::Mat scores;
        cv::matchTemplate(grey(area), patch_, scores, cv::TM_CCOEFF_NORMED);
        cv::Point at;
        cv::minMaxLoc(scores, nullptr, nullptr, nullptr, &at);
        const double nx = area.x + at.x + patch_.cols / 2.0, ny = area.y + at.y + patch_.rows / 2.0;
        vx_ = nx - x_;
        vy_ = ny - y_;
        x_ = nx;
        y_ = ny;
        return {area.x + at.x, area.y + at.y, patch_.cols, patch_.rows};
    }

  private:
    cv::Mat patch_;
    double x_ = 0, y_ = 0, vx_ = 0, vy_ = 0;
};

bool plainMethod = false;

// Follows one object from its frame, forwards to the end and backwards to frame 0.
std::vector<Position> follow(kinetrace::ClipReader& reader, const Object& o) {
    const int n = reader.length();
    if (o.frame >= n)
        fail("object '" + o.name + "': frame " + std::to_string(o.frame) + " is past the clip's last frame " +
             std::to_string(n - 1));
    const cv::Rect inside(0, 0, reader.width(), reader.height());
    const cv::Rect seed = cv::Rect(static_cast<int>(std::lround(o.x - o.width / 2.0)),
                                   static_cast<int>(std::lround(o.y - o.height / 2.0)), o.width, o.height) &
                          inside;
    if (seed.width < 1 || seed.height < 1)
        fail("object '" + o.name + "': the box lies outside the frame");

    std::vector<Position> out(n, Position{true, 0, 0});
    out[o.frame] = {false, o.x, o.y};
    cv::Mat bgr;
    toBgr(reader.frameAt(o.frame), bgr);
    const cv::Mat first = bgr.clone();
    for (const int step : {+1, -1}) {
        if (plainMethod) {
            PlainMatcher plain;
            plain.init(first, seed);
            for (int f = o.frame + step; f >= 0 && f < n; f += step) {
                toBgr(reader.frameAt(f), bgr);
                if (const cv::Rect box = plain.update(bgr); box.width > 0)
                    out[f] = centre(box);
            }
            continue;
        }
        cv::Ptr<cv::TrackerCSRT> csrt = cv::TrackerCSRT::create();
        csrt->init(first, seed);
        for (int f = o.frame + step; f >= 0 && f < n; f += step) {
            toBgr(reader.frameAt(f), bgr);
            cv::Rect box = seed;
            if (csrt->update(bgr, box))
                out[f] = centre(box);
        }
    }
    return out;
}

std::string csvField(const std::string& s) {
    if (s.find_first_of(",\"\n\r") == std::string::npos)
        return s;
    std::string q = "\"";
    for (char c : s) {
        if (c == '"')
            q += '"';
        q += c;
    }
    return q + '"';
}

int run(int argc, char** argv) {
    double originX = 0, originY = 0;
    std::string outPath, clip;
    std::vector<Object> objects;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc)
                fail(a + " wants a value");
            return argv[++i];
        };
        if (a == "--origin") {
            const std::string v = value();
            const auto comma = v.find(',');
            if (comma == std::string::npos)
                fail("--origin wants X,Y, not '" + v + "'");
            originX = number(v.substr(0, comma), "the origin's x");
            originY = number(v.substr(comma + 1), "the origin's y");
        } else if (a == "--format") {
            if (const std::string v = value(); v != "csv")
                fail("only --format csv is written, not '" + v + "'");
        } else if (a == "-o" || a == "--output") {
            outPath = value();
        } else if (a == "--plain") {
            plainMethod = true;
        } else if (a == "--object") {
            objects.push_back(parseObject(value()));
        } else if (a.size() > 1 && a[0] == '-') {
            // another option of the program's command line: ignored
        } else {
            clip = a;
        }
    }
    if (clip.empty() || outPath.empty() || objects.empty()) {
        std::fprintf(stderr,
                     "usage: csrt-track [--origin X,Y] [--format csv] -o OUT.csv --object NAME=X,Y@F:WxH "
                     "[--object ...] CLIP\n");
        return 2;
    }

    kinetrace::ClipReader reader(clip);
    std::ostringstream csv;
    csv << "object,frame,taken,x (px),y (px)\n" << std::fixed << std::setprecision(2);
    for (const Object& o : objects) {
        const std::vector<Position> track = follow(reader, o);
        for (std::size_t f = 0; f < track.size(); ++f) {
            csv << csvField(o.name) << ',' << f << ',';
            if (track[f].lost)
                csv << "lost,,\n";
            else
                csv << "csrt," << track[f].x - originX << ',' << -(track[f].y - originY) << '\n';
        }
    }
    std::ofstream file(outPath, std::ios::binary);
    file << csv.str();
    file.close();
    if (!file)
        fail("cannot write " + outPath);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    try {
        return run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "csrt-track: %s\n", e.what());
        return 1;
    }
}
