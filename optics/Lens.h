#pragma once

#include "measure/Calibration.h"
#include "optics/Plane.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kinetrace {

// Raised for a lens that cannot be calibrated or a profile that cannot be used; the message says
// what is wrong in one sentence (how many frames showed the board and how many are needed; the
// picture size a profile was made for).
class LensError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// A camera profile: the lens's camera matrix and distortion (k1, k2, p1, p2, k3, OpenCV's model)
// for pictures of one size, from a chessboard clip, with the calibration's reprojection error.
struct LensProfile {
    std::string name; // the user's: "my phone, 1080p, main camera"
    int width = 0;
    int height = 0;
    double fx = 0, fy = 0, cx = 0, cy = 0;
    double k1 = 0, k2 = 0, p1 = 0, p2 = 0, k3 = 0;
    double reprojectionErrorPixels = 0;
    int framesUsed = 0;
};

// Where a frame pixel of a picture taken through the lens would lie without its distortion, in the
// same camera's pixels (the camera matrix kept). Throws LensError for a picture of another size.
FramePoint undistortedPixel(const LensProfile& lens, int pictureWidth, int pictureHeight, FramePoint pixel);

// Where a pixel of the undistorted picture lies in the picture taken through the lens: the model
// (k1, k2, p1, p2, k3) applied forward, the camera matrix kept; the inverse of undistortedPixel.
FramePoint distortedPixel(const LensProfile& lens, FramePoint undistorted);

// The plane of corners clicked on the picture taken through the lens, as the undistorted points
// meet it: its corners undistorted first, for pictures of the profile's size.
Plane planeThroughLens(const Plane& clicked, const LensProfile& lens);

// The picture corrected for the lens, for pictures of the profile's size: for every pixel of the
// corrected picture the point of the picture taken that it shows (cv::initUndistortRectifyMap, the
// camera matrix kept), sampled bilinearly (cv::remap); beyond the picture taken, black.
class Undistortion {
  public:
    explicit Undistortion(const LensProfile& lens);
    int width() const { return width_; }
    int height() const { return height_; }
    // `in` and `out`: width x height pixels of 4 bytes each, row after row, not the same buffer.
    void apply(const std::uint32_t* in, std::uint32_t* out) const;

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<float> mapX_;
    std::vector<float> mapY_;
};

// Throws LensError when the profile was made for pictures of another size than width x height;
// the message names both sizes.
void checkLensFits(const LensProfile& lens, int pictureWidth, int pictureHeight);

// A printed chessboard: its inner corners across and down (9 x 6 for a board of 10 x 7 squares) and
// the side of one square in metres.
struct Chessboard {
    int columns = 9;
    int rows = 6;
    double squareMetres = 0.025;
};

// The board from its inner corners as typed ("9x6": across and down) and the side of a square in
// metres. Throws LensError for corners that are not CxR, fewer than 3 or more than 100 each way,
// and a side not above 0 or above 10 m.
Chessboard parseChessboard(const std::string& corners, double squareMetres);

// One picture's brightness, 8 bits a pixel, row after row.
struct GreyPicture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// At least this many pictures must show the whole board for a calibration.
inline constexpr int kLensMinimumFrames = 5;

// The board's inner corners found in the pictures of a clip, one list a picture that shows the
// whole board, and how many pictures were searched; all pictures of one size.
struct ChessboardViews {
    int width = 0;
    int height = 0;
    int picturesSearched = 0;
    std::vector<std::vector<FramePoint>> corners;
};

// Calibrates the camera from the board's corners (cv::calibrateCamera): the camera matrix, k1, k2,
// p1, p2, k3 and the RMS reprojection error in pixels. Throws LensError when fewer than
// kLensMinimumFrames pictures show the board (the message says how many did, of how many).
LensProfile calibrateLens(const ChessboardViews& views, const Chessboard& board);

// The same from the pictures themselves, each searched with findChessboard.
LensProfile calibrateLens(const std::vector<GreyPicture>& pictures, const Chessboard& board);

// Reads every `every`-th frame of the clip (upright, as the window shows it), turns it grey and
// calibrates the lens from the frames that show the board. `progress`, when given, is told the
// frame about to be read and the clip's length, and stops the calibration by returning false.
// Throws ClipError for a clip that cannot be read, LensError when too few frames show the board or
// the calibration was stopped.
LensProfile calibrateLensFromClip(const std::string& clip, const Chessboard& board, int every,
                                  const std::function<bool(int, int)>& progress = {});

// The board's inner corners found in one picture (cv::findChessboardCorners, refined to a fraction
// of a pixel by cv::cornerSubPix), in frame pixels, row after row; empty when the picture does not
// show the whole board.
std::vector<FramePoint> findChessboard(const GreyPicture& picture, const Chessboard& board);

// The profile as its JSON file holds it: the format "kinetrace-lens", version 1, the picture size,
// the camera matrix, the distortion and how it was calibrated.
std::string lensProfileText(const LensProfile& lens);

// Reads a profile from the text of its file; `fileName` names it in the message. Throws LensError
// for text that is not JSON, another format or version, a field missing or of the wrong type, or an
// impossible value (a size or focal length not above 0, a centre outside the picture), naming the
// file and the field.
LensProfile parseLensProfile(const std::string& text, const std::string& fileName);

// Reads the profile file at `path`: LensError when it cannot be read or is damaged.
LensProfile readLensProfile(const std::string& path);

} // namespace kinetrace
