// The lens: a camera profile from a chessboard clip, and points undistorted with it.

#include "optics/Lens.h"

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <fstream>
#include <sstream>

namespace kinetrace {

namespace {

// The writer and the parser share these two. The parser compares the version for equality, so
// raising it makes files of the earlier number unreadable.
constexpr const char* kFormat = "kinetrace-lens";
constexpr int kVersion = 1;

std::string sizeText(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

// Row by row, as OpenCV expects: focal lengths on the diagonal, the centre in the last column, no
// skew.
cv::Matx33d cameraMatrix(const LensProfile& lens) {
    return {lens.fx, 0, lens.cx, 0, lens.fy, lens.cy, 0, 0, 1};
}

// OpenCV's order, with k3 after the two tangential terms rather than next to k2.
cv::Vec<double, 5> distortion(const LensProfile& lens) {
    return {lens.k1, lens.k2, lens.p1, lens.p2, lens.k3};
}

} // namespace

// The profile is in pixels and is not rescaled, so a 1920 x 1080 profile is refused for a 1280 x
// 720 picture although the shape is the same.
void checkLensFits(const LensProfile& lens, int pictureWidth, int pictureHeight) {
    if (lens.width != pictureWidth || lens.height != pictureHeight)
        throw LensError("the lens profile was made for pictures of " + sizeText(lens.width, lens.height) +
                        ", not " + sizeText(pictureWidth, pictureHeight));
}

// Takes a pixel of the picture as filmed to where a lens without distortion would have put it;
// distortedPixel goes the other way.
FramePoint undistortedPixel(const LensProfile& lens, int pictureWidth, int pictureHeight, FramePoint pixel) {
    checkLensFits(lens, pictureWidth, pictureHeight);
    const std::vector<cv::Point2d> distorted{{pixel.x, pixel.y}};
    std::vector<cv::Point2d> undistorted;
    // The distortion is inverted by iteration: OpenCV's default of 5 steps leaves a part of a pixel
    // at the picture's corners, so it goes on until the step is below 1e-12 of the image plane.
    const cv::Matx33d k = cameraMatrix(lens);
    // The last matrix, k again, brings the result back to pixels; without it the point would stay
    // in normalised image-plane units. The iteration stops after 200 steps even if 1e-12 is not
    // reached.
    cv::undistortPoints(distorted, undistorted, k, distortion(lens), cv::noArray(), k,
                        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 200, 1e-12));
    return {undistorted[0].x, undistorted[0].y};
}

// The distortion formula applied directly, with no iteration. With fx = 1000, cx = 960, k1 = -0.1,
// the other coefficients 0 and a point 500 px right of the centre: x = 0.5, y = 0, r2 = 0.25,
// radial = 0.975, xd = 0.4875, so the pixel's x is 1447.5. The picture size is not checked here.
FramePoint distortedPixel(const LensProfile& lens, FramePoint undistorted) {
    const double x = (undistorted.x - lens.cx) / lens.fx;
    const double y = (undistorted.y - lens.cy) / lens.fy;
    const double r2 = x * x + y * y;
    const double radial = 1 + r2 * (lens.k1 + r2 * (lens.k2 + r2 * lens.k3));
    const double xd = x * radial + 2 * lens.p1 * x * y + lens.p2 * (r2 + 2 * x * x);
    const double yd = y * radial + lens.p1 * (r2 + 2 * y * y) + 2 * lens.p2 * x * y;
    return {lens.cx + lens.fx * xd, lens.cy + lens.fy * yd};
}

// The corners must have been clicked in pictures of the profile's own size: that size is what is
// passed on, so the size check inside undistortedPixel cannot catch another one. The order of the
// corners is kept.
Plane planeThroughLens(const Plane& clicked, const LensProfile& lens) {
    std::array<FramePoint, 4> corners;
    for (std::size_t i = 0; i < corners.size(); ++i)
        corners[i] = undistortedPixel(lens, lens.width, lens.height, clicked.corners[i]);
    return makePlane(corners, clicked.widthMetres, clicked.heightMetres);
}

// Works out once, for each pixel of the undistorted picture, where in the filmed picture it is to
// be read, so that apply only has to look up and interpolate. mapY_ takes its length from mapX_,
// so mapX_ must stay declared before it in the class.
Undistortion::Undistortion(const LensProfile& lens)
    : width_(lens.width), height_(lens.height), mapX_(std::size_t(lens.width) * lens.height),
      mapY_(mapX_.size()) {
    // These headers only wrap the vectors' memory. OpenCV writes into it because size and type
    // already match what it is asked for; with another type it would allocate its own and leave
    // the vectors at zero.
    cv::Mat mapX(height_, width_, CV_32FC1, mapX_.data());
    cv::Mat mapY(height_, width_, CV_32FC1, mapY_.data());
    const cv::Matx33d k = cameraMatrix(lens);
    cv::initUndistortRectifyMap(k, distortion(lens), cv::noArray(), k, cv::Size(width_, height_), CV_32FC1,
                                mapX, mapY);
}

// Both buffers must hold width_ x height_ pixels with no gap between rows, in the profile's size;
// nothing is checked here.
void Undistortion::apply(const std::uint32_t* in, std::uint32_t* out) const {
    // cv::Mat has no constructor for const data, hence the cast; the source is only read.
    const cv::Mat source(height_, width_, CV_8UC4, const_cast<std::uint32_t*>(in));
    cv::Mat target(height_, width_, CV_8UC4, out);
    const cv::Mat mapX(height_, width_, CV_32FC1, const_cast<float*>(mapX_.data()));
    const cv::Mat mapY(height_, width_, CV_32FC1, const_cast<float*>(mapY_.data()));
    // The four bytes of a pixel are interpolated separately. Places that fall outside the filmed
    // picture become black with the fourth byte at 255.
    cv::remap(source, target, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0, 0, 0, 255));
}

// Gives the inner corners row by row, or nothing unless the whole pattern was found: a partly
// visible board yields an empty list.
std::vector<FramePoint> findChessboard(const GreyPicture& picture, const Chessboard& board) {
    const cv::Mat grey(picture.height, picture.width, CV_8UC1,
                       const_cast<std::uint8_t*>(picture.pixels.data()));
    std::vector<cv::Point2f> corners;
    const cv::Size pattern(board.columns, board.rows);
    if (!cv::findChessboardCorners(grey, pattern, corners,
                                   cv::CALIB_CB_ADAPTIVE_THRESH | cv::CALIB_CB_NORMALIZE_IMAGE))
        return {};
    // Refines each corner within 5 px to either side, an 11 x 11 window; (-1, -1) means no pixels
    // around the centre are left out. A corner stops after 40 steps or once it moves less than
    // 0.001 px.
    cv::cornerSubPix(grey, corners, cv::Size(5, 5), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 40, 0.001));
    std::vector<FramePoint> points;
    points.reserve(corners.size());
    for (const cv::Point2f& c : corners)
        points.push_back({c.x, c.y});
    return points;
}

// Searches the pictures and hands the corners to the overload below, which does the calibration.
// The first picture sets the size the others must have. An empty list is not refused here: it
// leaves picturesSearched at 0, which the overload turns into an error.
LensProfile calibrateLens(const std::vector<GreyPicture>& pictures, const Chessboard& board) {
    ChessboardViews views;
    if (!pictures.empty()) {
        views.width = pictures.front().width;
        views.height = pictures.front().height;
    }
    for (const GreyPicture& picture : pictures) {
        if (picture.width != views.width || picture.height != views.height)
            throw LensError("the pictures to calibrate from are of " + sizeText(views.width, views.height) +
                            " and of " + sizeText(picture.width, picture.height));
        ++views.picturesSearched;
        std::vector<FramePoint> found = findChessboard(picture, board);
        if (!found.empty())
            views.corners.push_back(std::move(found));
    }
    return calibrateLens(views, board);
}

LensProfile calibrateLens(const ChessboardViews& views, const Chessboard& board) {
    // Written as a negated comparison so that a square size that is not a number is refused as
    // well.
    if (board.columns < 3 || board.rows < 3 || !(board.squareMetres > 0))
        throw LensError("the chessboard needs at least 3 x 3 inner corners and a square above 0 m");
    if (views.picturesSearched == 0)
        throw LensError("no picture to calibrate the lens from");
    // The board's own flat coordinates, z = 0, in the same row-by-row order as the corners found,
    // since OpenCV pairs the two lists by index. With 9 columns and 0.025 m squares, corner 10 is
    // row 1, column 1, at (0.025, 0.025, 0).
    std::vector<cv::Point3f> boardCorners;
    for (int r = 0; r < board.rows; ++r)
        for (int c = 0; c < board.columns; ++c)
            boardCorners.emplace_back(float(c * board.squareMetres), float(r * board.squareMetres), 0.0f);
    std::vector<std::vector<cv::Point3f>> objectPoints;
    std::vector<std::vector<cv::Point2f>> imagePoints;
    for (const std::vector<FramePoint>& found : views.corners) {
        // OpenCV needs as many image points as board points in each view. A view of another length
        // is passed over: it still counts as searched, but not as found.
        if (found.size() != boardCorners.size())
            continue;
        std::vector<cv::Point2f> corners;
        for (const FramePoint& p : found)
            corners.emplace_back(float(p.x), float(p.y));
        imagePoints.push_back(std::move(corners));
        objectPoints.push_back(boardCorners);
    }
    const int found = int(imagePoints.size());
    // Both numbers go into the message, so that the user sees how many frames lacked a usable
    // board.
    if (found < kLensMinimumFrames)
        throw LensError("the chessboard of " + std::to_string(board.columns) + " x " +
                        std::to_string(board.rows) + " inner corners was found in " + std::to_string(found) +
                        " of " + std::to_string(views.picturesSearched) + " frames; at least " +
                        std::to_string(kLensMinimumFrames) + " are needed");
    // Starting values without effect: with flags 0 OpenCV makes its own first estimate from the
    // views.
    cv::Mat k = cv::Mat::eye(3, 3, CV_64F), d = cv::Mat::zeros(5, 1, CV_64F);
    std::vector<cv::Mat> rotations, translations;
    // Returns the root mean square distance in pixels between the corners found and the same
    // corners projected through the fitted lens. The board's pose in each view is a required
    // output but is not kept. The square's size scales only those poses, so it does not change the
    // focal lengths or the distortion.
    const double rms = cv::calibrateCamera(
        objectPoints, imagePoints, cv::Size(views.width, views.height), k, d, rotations, translations, 0,
        cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 100, 1e-12));
    LensProfile lens;
    lens.width = views.width;
    lens.height = views.height;
    lens.fx = k.at<double>(0, 0);
    lens.fy = k.at<double>(1, 1);
    lens.cx = k.at<double>(0, 2);
    lens.cy = k.at<double>(1, 2);
    // Read in the order distortion() writes them; the two must change together.
    lens.k1 = d.at<double>(0);
    lens.k2 = d.at<double>(1);
    lens.p1 = d.at<double>(2);
    lens.p2 = d.at<double>(3);
    lens.k3 = d.at<double>(4);
    lens.reprojectionErrorPixels = rms;
    lens.framesUsed = found;
    return lens;
}

// The keys must match those parseLensProfile asks for. The ordered type keeps them in the order
// set here, where plain json would sort them. "method" is for people reading the file: the parser
// does not look at it. A number that is not finite is written as null, which the parser refuses.
std::string lensProfileText(const LensProfile& lens) {
    nlohmann::ordered_json json;
    json["format"] = kFormat;
    json["version"] = kVersion;
    json["name"] = lens.name;
    json["width_px"] = lens.width;
    json["height_px"] = lens.height;
    // Each inner pair starts with a string, so the library builds an object from the list and not
    // an array of arrays.
    json["camera_matrix_px"] = {{"fx", lens.fx}, {"fy", lens.fy}, {"cx", lens.cx}, {"cy", lens.cy}};
    json["distortion"] = {
        {"k1", lens.k1}, {"k2", lens.k2}, {"p1", lens.p1}, {"p2", lens.p2}, {"k3", lens.k3}};
    json["reprojection_error_px"] = lens.reprojectionErrorPixels;
    json["frames_used"] = lens.framesUsed;
    json["method"] = "chessboard corners (OpenCV findChessboardCorners, cornerSubPix), calibrateCamera";
    return json.dump(2) + "\n";
}

namespace {

// The fields of a profile file, each read with its name for the message.
class ProfileReader {
  public:
    explicit ProfileReader(std::string fileName) : fileName_(std::move(fileName)) {}

    [[noreturn]] void fail(const std::string& field, const std::string& what) const {
        throw LensError("the lens profile '" + fileName_ + "': " + field + " " + what);
    }

    // `key` is what is looked up and `field` what the message shows, such as "fx" and
    // "camera_matrix_px.fx". The result refers into `object`, which must outlive it.
    const nlohmann::json& member(const nlohmann::json& object, const std::string& key,
                                 const std::string& field) const {
        const auto it = object.find(key);
        if (it == object.end())
            fail(field, "is missing");
        return *it;
    }

    // Whole numbers pass too: 1500 is read as 1500.0.
    double number(const nlohmann::json& object, const std::string& key, const std::string& field) const {
        const nlohmann::json& value = member(object, key, field);
        if (!value.is_number())
            fail(field, "is not a number");
        const double v = value.get<double>();
        if (!std::isfinite(v))
            fail(field, "is not a finite number");
        return v;
    }

    // A number that must lie in lowest .. highest (the unit named in the message).
    double within(const nlohmann::json& object, const std::string& key, const std::string& field,
                  double lowest, double highest, const std::string& range) const {
        // Both ends are allowed. number() has already refused a value that is not a number, which
        // would slip through the two comparisons.
        const double v = number(object, key, field);
        if (v < lowest || v > highest)
            fail(field, "must be " + range);
        return v;
    }

    // Strict about the notation: 1920 passes, while 1920.0 is a floating-point number in JSON and
    // is refused.
    int count(const nlohmann::json& object, const std::string& key, const std::string& field,
              int lowest) const {
        const nlohmann::json& value = member(object, key, field);
        if (!value.is_number_integer())
            fail(field, "is not a whole number");
        // Read wide and checked before it is narrowed, so that a large value is reported and not
        // wrapped into a plausible int.
        const auto v = value.get<long long>();
        if (v < lowest || v > 1000000)
            fail(field, "must be " + std::to_string(lowest) + " to 1000000, not " + std::to_string(v));
        return int(v);
    }

    const nlohmann::json& object(const nlohmann::json& parent, const std::string& key) const {
        const nlohmann::json& value = member(parent, key, key);
        if (!value.is_object())
            fail(key, "is not an object");
        return value;
    }

  private:
    std::string fileName_;
};

} // namespace

// Checks from the outside in: valid JSON, an object, the format, the version, then the fields. A
// file of another kind is thus told apart before a missing field could be blamed. The first fault
// found ends the reading, so no half-filled profile is returned.
LensProfile parseLensProfile(const std::string& text, const std::string& fileName) {
    const ProfileReader read(fileName);
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error&) {
        throw LensError("the lens profile '" + fileName + "' is not JSON");
    }
    if (!json.is_object())
        throw LensError("the lens profile '" + fileName + "' is not a JSON object");
    const nlohmann::json& format = read.member(json, "format", "format");
    if (!format.is_string() || format.get<std::string>() != kFormat)
        read.fail("format", std::string("is not \"") + kFormat + "\"");
    if (read.count(json, "version", "version", 0) != kVersion)
        read.fail("version", "is not " + std::to_string(kVersion) + ", the version this program reads");
    LensProfile lens;
    // The one field read here that may be absent; the profile then keeps its default name.
    if (const auto name = json.find("name"); name != json.end()) {
        if (!name->is_string())
            read.fail("name", "is not a text");
        lens.name = name->get<std::string>();
    }
    // Read before the camera matrix, because the width and height are the upper limits for cx and
    // cy below.
    lens.width = read.count(json, "width_px", "width_px", 1);
    lens.height = read.count(json, "height_px", "height_px", 1);
    const nlohmann::json& k = read.object(json, "camera_matrix_px");
    // A focal length is above 0; the smallest one taken is a hundredth of a pixel.
    lens.fx = read.within(k, "fx", "camera_matrix_px.fx", 0.01, 1e7, "above 0 px");
    lens.fy = read.within(k, "fy", "camera_matrix_px.fy", 0.01, 1e7, "above 0 px");
    lens.cx = read.within(k, "cx", "camera_matrix_px.cx", 0, lens.width,
                          "in the picture, 0 to " + std::to_string(lens.width) + " px");
    lens.cy = read.within(k, "cy", "camera_matrix_px.cy", 0, lens.height,
                          "in the picture, 0 to " + std::to_string(lens.height) + " px");
    const nlohmann::json& d = read.object(json, "distortion");
    // The coefficients may have either sign and have no natural limits, so they only need to be
    // finite.
    lens.k1 = read.number(d, "k1", "distortion.k1");
    lens.k2 = read.number(d, "k2", "distortion.k2");
    lens.p1 = read.number(d, "p1", "distortion.p1");
    lens.p2 = read.number(d, "p2", "distortion.p2");
    lens.k3 = read.number(d, "k3", "distortion.k3");
    lens.reprojectionErrorPixels =
        read.within(json, "reprojection_error_px", "reprojection_error_px", 0, 1e6, "0 px or more");
    lens.framesUsed = read.count(json, "frames_used", "frames_used", 0);
    return lens;
}

// Loads the whole file and leaves judging it to parseLensProfile, with the path as the name in its
// messages. An empty file is reported there as not being JSON.
LensProfile readLensProfile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw LensError("the lens profile '" + path + "' cannot be read");
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad())
        throw LensError("the lens profile '" + path + "' cannot be read");
    return parseLensProfile(text.str(), path);
}

} // namespace kinetrace
