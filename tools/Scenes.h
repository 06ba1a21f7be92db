#pragma once

// Scenes for the tracker, as hard as clips filmed in class: a ball on a textured wall, a red ball
// passing a white metre stick, a marker on a cart, a change of light, motion blur, sensor noise, an
// object that turns, a post it passes behind, a look-alike beside it, a hand passing in front, two
// pucks colliding on a table, a pendulum swinging wide.
// Each clip is written with a truth file beside it: the object's centre in every frame, from the
// motion's own formula.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace kinetrace::tools {

// What the command line may change in a scene; a value left at its default keeps the scene's own.
struct SceneOptions {
    std::string codec;      // FFmpeg encoder: libx264 (the scenes' own), mjpeg, ffv1 (lossless)
    double noise = -1;      // sensor noise, levels per channel (8-bit)
    int frames = 0;         // how many frames
    std::uint32_t seed = 1; // the sensor noise's seed
};

// The scenes' names, as the command line takes them.
const std::vector<std::string>& sceneKinds();

// Writes the scene `kind` into `clip`, and its truth into the file beside it named as the clip
// with "-truth.txt" for its extension (wall.mp4: wall-truth.txt). Throws std::invalid_argument for
// a kind not in sceneKinds().
//
// The truth file: comment lines starting with '#', among them "# box<TAB>W<TAB>H", the size in
// pixels of a box round the object for a tracker to start on; then one line a frame:
//     frame  visible  x_px  y_px  shown
// visible 1 where the whole object is in view, 0 where any of it is hidden; x, y its centre (x
// right, y down, the centre of pixel (i, j) at (i, j)) at the middle of the frame's exposure;
// shown the share of the object in view, 0 to 1.
// A scene of two objects (collision) adds x2_px, y2_px, the second's centre, to each line, and says
// in its comment lines when they touch ("# contact<TAB>T<TAB>s", seconds from frame 0), each one's
// mass and radius ("# object<TAB>1<TAB>mass_kg<TAB>M<TAB>radius_px<TAB>R<TAB>box<TAB>B") and its
// velocities before and after ("# velocity_px_per_s<TAB>1<TAB>before<TAB>VX<TAB>VY<TAB>after<TAB>VX<TAB>VY").
// The pendulum scene (pendulum) says where its pivot is ("# pivot_px<TAB>X<TAB>Y"), its scale and
// length ("# pixels_per_metre<TAB>P<TAB>length_m<TAB>L<TAB>length_px<TAB>LP"), its amplitude and g
// ("# amplitude_deg<TAB>A<TAB>g_m_per_s2<TAB>G") and its period, exact and by the small-angle formula
// ("# period_s<TAB>T<TAB>small_angle_period_s<TAB>T0").
void writeScene(const std::string& kind, const std::filesystem::path& clip, const SceneOptions& options);

} // namespace kinetrace::tools
