/*
 * Paints a measurement's overlay straight into a frame's pixels, with no drawing library: scale
 * bar, model paths, axes, trails, current points with their arrows, time stamp and keys.
 * drawOverlay is the entry that puts them together for one frame; it picks what belongs to that
 * frame and hands it to small shape functions, which turn a colour into a pixel once and test the
 * pixels near the shape. Every write ends in put, which drops what falls outside the picture, so
 * shapes may lie partly or wholly off it. Nothing is blended: a later shape replaces what is under
 * it, so the order of calls decides what stays visible.
 */
#include "export/Overlay.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kinetrace {

namespace {

// 0xRRGGBB as an RgbFrame's pixel: red in the lowest byte.
std::uint32_t pixelOf(std::uint32_t colour) {
    // Red and blue change places, green stays, and the top byte is left 0: 0xff8000 becomes
    // 0x0080ff.
    return ((colour >> 16) & 0xff) | (colour & 0xff00) | ((colour & 0xff) << 16);
}

// The bounds test is what lets drawCross and drawText pass coordinates they have not clipped. Rows
// are stored one after another from the top, and the index is computed in size_t so that the
// product cannot overflow an int.
void put(RgbFrame& picture, int x, int y, std::uint32_t pixel) {
    if (x >= 0 && y >= 0 && x < picture.width && y < picture.height)
        picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)] = pixel;
}

// Projects the point on the segment's line and clamps the position t to 0..1, so beyond an end the
// distance is to that end. From (0, 0) to (10, 0), the point (13, 4) has t = 1.3, clamped to 1,
// and distance 5. When both ends coincide t is 0, which avoids dividing by zero and gives the
// distance to that one point.
double distanceToSegment(double px, double py, FramePoint a, FramePoint b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    const double t = length2 > 0 ? std::clamp(((px - a.x) * dx + (py - a.y) * dy) / length2, 0.0, 1.0) : 0;
    return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

// The 5 x 7 glyphs of printable ASCII, space to '~', a row a byte, the leftmost pixel in bit 4.
struct Glyph {
    char character;
    std::array<std::uint8_t, 7> rows;
};
constexpr Glyph kGlyphs[] = {
    {' ', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},  {'!', {0x04, 0x04, 0x04, 0x04, 0x04, 0x00, 0x04}},
    {'"', {0x0a, 0x0a, 0x0a, 0x00, 0x00, 0x00, 0x00}},  {'#', {0x0a, 0x0a, 0x1f, 0x0a, 0x1f, 0x0a, 0x0a}},
    {'$', {0x04, 0x0f, 0x14, 0x0e, 0x05, 0x1e, 0x04}},  {'%', {0x18, 0x19, 0x02, 0x04, 0x08, 0x13, 0x03}},
    {'&', {0x0c, 0x12, 0x14, 0x08, 0x15, 0x12, 0x0d}},  {'\'', {0x04, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {'(', {0x02, 0x04, 0x08, 0x08, 0x08, 0x04, 0x02}},  {')', {0x08, 0x04, 0x02, 0x02, 0x02, 0x04, 0x08}},
    {'*', {0x00, 0x04, 0x15, 0x0e, 0x15, 0x04, 0x00}},  {'+', {0x00, 0x04, 0x04, 0x1f, 0x04, 0x04, 0x00}},
    {',', {0x00, 0x00, 0x00, 0x00, 0x0c, 0x04, 0x08}},  {'-', {0x00, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x00}},
    {'.', {0x00, 0x00, 0x00, 0x00, 0x00, 0x0c, 0x0c}},  {'/', {0x00, 0x01, 0x02, 0x04, 0x08, 0x10, 0x00}},
    {'0', {0x0e, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0e}},  {'1', {0x04, 0x0c, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'2', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1f}},  {'3', {0x1f, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0e}},
    {'4', {0x02, 0x06, 0x0a, 0x12, 0x1f, 0x02, 0x02}},  {'5', {0x1f, 0x10, 0x1e, 0x01, 0x01, 0x11, 0x0e}},
    {'6', {0x06, 0x08, 0x10, 0x1e, 0x11, 0x11, 0x0e}},  {'7', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}},
    {'8', {0x0e, 0x11, 0x11, 0x0e, 0x11, 0x11, 0x0e}},  {'9', {0x0e, 0x11, 0x11, 0x0f, 0x01, 0x02, 0x0c}},
    {':', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x0c, 0x00}},  {';', {0x00, 0x0c, 0x0c, 0x00, 0x0c, 0x04, 0x08}},
    {'<', {0x02, 0x04, 0x08, 0x10, 0x08, 0x04, 0x02}},  {'=', {0x00, 0x00, 0x1f, 0x00, 0x1f, 0x00, 0x00}},
    {'>', {0x08, 0x04, 0x02, 0x01, 0x02, 0x04, 0x08}},  {'?', {0x0e, 0x11, 0x01, 0x02, 0x04, 0x00, 0x04}},
    {'@', {0x0e, 0x11, 0x01, 0x0d, 0x15, 0x15, 0x0e}},  {'A', {0x0e, 0x11, 0x11, 0x11, 0x1f, 0x11, 0x11}},
    {'B', {0x1e, 0x11, 0x11, 0x1e, 0x11, 0x11, 0x1e}},  {'C', {0x0e, 0x11, 0x10, 0x10, 0x10, 0x11, 0x0e}},
    {'D', {0x1c, 0x12, 0x11, 0x11, 0x11, 0x12, 0x1c}},  {'E', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x1f}},
    {'F', {0x1f, 0x10, 0x10, 0x1e, 0x10, 0x10, 0x10}},  {'G', {0x0e, 0x11, 0x10, 0x17, 0x11, 0x11, 0x0f}},
    {'H', {0x11, 0x11, 0x11, 0x1f, 0x11, 0x11, 0x11}},  {'I', {0x0e, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e}},
    {'J', {0x07, 0x02, 0x02, 0x02, 0x02, 0x12, 0x0c}},  {'K', {0x11, 0x12, 0x14, 0x18, 0x14, 0x12, 0x11}},
    {'L', {0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x1f}},  {'M', {0x11, 0x1b, 0x15, 0x15, 0x11, 0x11, 0x11}},
    {'N', {0x11, 0x11, 0x19, 0x15, 0x13, 0x11, 0x11}},  {'O', {0x0e, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}},
    {'P', {0x1e, 0x11, 0x11, 0x1e, 0x10, 0x10, 0x10}},  {'Q', {0x0e, 0x11, 0x11, 0x11, 0x15, 0x12, 0x0d}},
    {'R', {0x1e, 0x11, 0x11, 0x1e, 0x14, 0x12, 0x11}},  {'S', {0x0f, 0x10, 0x10, 0x0e, 0x01, 0x01, 0x1e}},
    {'T', {0x1f, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},  {'U', {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x0e}},
    {'V', {0x11, 0x11, 0x11, 0x11, 0x11, 0x0a, 0x04}},  {'W', {0x11, 0x11, 0x11, 0x15, 0x15, 0x15, 0x0a}},
    {'X', {0x11, 0x11, 0x0a, 0x04, 0x0a, 0x11, 0x11}},  {'Y', {0x11, 0x11, 0x11, 0x0a, 0x04, 0x04, 0x04}},
    {'Z', {0x1f, 0x01, 0x02, 0x04, 0x08, 0x10, 0x1f}},  {'[', {0x0e, 0x08, 0x08, 0x08, 0x08, 0x08, 0x0e}},
    {'\\', {0x00, 0x10, 0x08, 0x04, 0x02, 0x01, 0x00}}, {']', {0x0e, 0x02, 0x02, 0x02, 0x02, 0x02, 0x0e}},
    {'^', {0x04, 0x0a, 0x11, 0x00, 0x00, 0x00, 0x00}},  {'_', {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x1f}},
    {'`', {0x08, 0x04, 0x02, 0x00, 0x00, 0x00, 0x00}},  {'a', {0x00, 0x00, 0x0e, 0x01, 0x0f, 0x11, 0x0f}},
    {'b', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x1e}},  {'c', {0x00, 0x00, 0x0e, 0x10, 0x10, 0x11, 0x0e}},
    {'d', {0x01, 0x01, 0x0d, 0x13, 0x11, 0x11, 0x0f}},  {'e', {0x00, 0x00, 0x0e, 0x11, 0x1f, 0x10, 0x0e}},
    {'f', {0x06, 0x09, 0x08, 0x1c, 0x08, 0x08, 0x08}},  {'g', {0x00, 0x0f, 0x11, 0x11, 0x0f, 0x01, 0x0e}},
    {'h', {0x10, 0x10, 0x16, 0x19, 0x11, 0x11, 0x11}},  {'i', {0x04, 0x00, 0x0c, 0x04, 0x04, 0x04, 0x0e}},
    {'j', {0x02, 0x00, 0x06, 0x02, 0x02, 0x12, 0x0c}},  {'k', {0x10, 0x10, 0x12, 0x14, 0x18, 0x14, 0x12}},
    {'l', {0x0c, 0x04, 0x04, 0x04, 0x04, 0x04, 0x0e}},  {'m', {0x00, 0x00, 0x1a, 0x15, 0x15, 0x11, 0x11}},
    {'n', {0x00, 0x00, 0x16, 0x19, 0x11, 0x11, 0x11}},  {'o', {0x00, 0x00, 0x0e, 0x11, 0x11, 0x11, 0x0e}},
    {'p', {0x00, 0x00, 0x1e, 0x11, 0x1e, 0x10, 0x10}},  {'q', {0x00, 0x00, 0x0d, 0x13, 0x0f, 0x01, 0x01}},
    {'r', {0x00, 0x00, 0x16, 0x19, 0x10, 0x10, 0x10}},  {'s', {0x00, 0x00, 0x0e, 0x10, 0x0e, 0x01, 0x1e}},
    {'t', {0x08, 0x08, 0x1c, 0x08, 0x08, 0x09, 0x06}},  {'u', {0x00, 0x00, 0x11, 0x11, 0x11, 0x13, 0x0d}},
    {'v', {0x00, 0x00, 0x11, 0x11, 0x11, 0x0a, 0x04}},  {'w', {0x00, 0x00, 0x11, 0x11, 0x15, 0x15, 0x0a}},
    {'x', {0x00, 0x00, 0x11, 0x0a, 0x04, 0x0a, 0x11}},  {'y', {0x00, 0x00, 0x11, 0x11, 0x0f, 0x01, 0x0e}},
    {'z', {0x00, 0x00, 0x1f, 0x02, 0x04, 0x08, 0x1f}},  {'{', {0x02, 0x04, 0x04, 0x08, 0x04, 0x04, 0x02}},
    {'|', {0x04, 0x04, 0x04, 0x04, 0x04, 0x04, 0x04}},  {'}', {0x08, 0x04, 0x04, 0x02, 0x04, 0x04, 0x08}},
    {'~', {0x00, 0x00, 0x08, 0x15, 0x02, 0x00, 0x00}},
};
// The advance is the glyph's width plus one blank column between characters; textWidth and
// drawText both step by it and must stay in agreement.
constexpr int kGlyphWidth = 5, kGlyphHeight = 7, kGlyphAdvance = 6;

// Searches from the start, so the table's order does not matter. A character that is not in the
// table gives nullptr, which the caller has to test.
const Glyph* glyphOf(char c) {
    for (const Glyph& g : kGlyphs)
        if (g.character == c)
            return &g;
    return nullptr;
}

} // namespace

// Tests each pixel of the line's bounding box, widened by half the thickness and cut to the
// picture, by its distance to the segment. The ends therefore come out round, and a line of no
// length is a dot. Pixel centres are at whole coordinates: a horizontal line at y = 10 with
// thickness 2 covers rows 9, 10 and 11. The 1e-9 keeps pixels lying exactly on the edge from being
// lost to rounding.
void drawLine(RgbFrame& picture, FramePoint from, FramePoint to, std::uint32_t colour, double thickness) {
    const std::uint32_t pixel = pixelOf(colour);
    const double reach = thickness / 2;
    const int left = int(std::floor(std::min(from.x, to.x) - reach)),
              right = int(std::ceil(std::max(from.x, to.x) + reach));
    const int top = int(std::floor(std::min(from.y, to.y) - reach)),
              bottom = int(std::ceil(std::max(from.y, to.y) + reach));
    for (int y = std::max(top, 0); y <= std::min(bottom, picture.height - 1); ++y)
        for (int x = std::max(left, 0); x <= std::min(right, picture.width - 1); ++x)
            if (distanceToSegment(x, y, from, to) <= reach + 1e-9)
                put(picture, x, y, pixel);
}

void drawDashedPath(RgbFrame& picture, const std::vector<FramePoint>& path, std::uint32_t colour,
                    double thickness) {
    // Where along the path the current dash or gap began, so that the dashes run on across corners.
    double along = 0;
    // Starting at 1 means that a path of no points or one point draws nothing. A repeated point
    // gives a segment of length 0, which the inner loop skips.
    for (std::size_t i = 1; i < path.size(); ++i) {
        const FramePoint a = path[i - 1], b = path[i];
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        double done = 0;
        while (done < length) {
            // The phase is the place within one dash and gap together. Each step runs to the end
            // of the current dash or gap, or to the segment's end if that comes first. If the dash
            // were 6 and the gap 4, a segment of 8 would get a dash of 6 and a gap of 2, and the
            // next segment would begin at phase 8 with the remaining 2 of the gap.
            const double phase = std::fmod(along, kDash + kDashGap);
            const bool on = phase < kDash;
            const double step = std::min(length - done, on ? kDash - phase : kDash + kDashGap - phase);
            if (on) {
                const double s = done / length, e = (done + step) / length;
                drawLine(picture, {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y)},
                         {a.x + e * (b.x - a.x), a.y + e * (b.y - a.y)}, colour, thickness);
            }
            done += step;
            along += step;
        }
    }
}

// Only the shaft is dashed; the head's two strokes are solid either way. They run back from the
// tip at kArrowSpread to each side of the shaft. An arrow of no length still gets a head, pointing
// right, since atan2(0, 0) is 0.
void drawArrow(RgbFrame& picture, FramePoint from, FramePoint to, std::uint32_t colour, double thickness,
               bool dashed) {
    if (dashed)
        drawDashedPath(picture, {from, to}, colour, thickness);
    else
        drawLine(picture, from, to, colour, thickness);
    const double angle = std::atan2(to.y - from.y, to.x - from.x);
    for (const double side : {-kArrowSpread, kArrowSpread})
        drawLine(picture, to,
                 {to.x - kArrowHead * std::cos(angle + side), to.y - kArrowHead * std::sin(angle + side)},
                 colour, thickness);
}

// The centre is rounded to the nearest pixel, and each stroke is 2 * arm + 1 pixels long: an arm
// of 2 gives 5.
void drawCross(RgbFrame& picture, FramePoint centre, int arm, std::uint32_t colour) {
    const std::uint32_t pixel = pixelOf(colour);
    const int cx = int(std::lround(centre.x)), cy = int(std::lround(centre.y));
    for (int d = -arm; d <= arm; ++d) {
        put(picture, cx + d, cy, pixel);
        put(picture, cx, cy + d, pixel);
    }
}

void drawRing(RgbFrame& picture, FramePoint centre, double radius, double thickness, std::uint32_t colour) {
    const std::uint32_t pixel = pixelOf(colour);
    // A pixel belongs to the ring when its distance from the centre is between these two radii,
    // both included. If the thickness is more than twice the radius, inner is negative and the
    // ring becomes a filled disc.
    const double inner = radius - thickness / 2, outer = radius + thickness / 2;
    const int left = int(std::floor(centre.x - outer)), right = int(std::ceil(centre.x + outer));
    const int top = int(std::floor(centre.y - outer)), bottom = int(std::ceil(centre.y + outer));
    for (int y = std::max(top, 0); y <= std::min(bottom, picture.height - 1); ++y)
        for (int x = std::max(left, 0); x <= std::min(right, picture.width - 1); ++x) {
            const double r = std::hypot(x - centre.x, y - centre.y);
            if (r >= inner && r <= outer)
                put(picture, x, y, pixel);
        }
}

// The right and bottom edges are exclusive, so the box covers exactly width by height pixels
// before clipping, and a width or height of 0 or less paints nothing.
void fillBox(RgbFrame& picture, int left, int top, int width, int height, std::uint32_t colour) {
    const std::uint32_t pixel = pixelOf(colour);
    for (int y = std::max(top, 0); y < std::min(top + height, picture.height); ++y)
        for (int x = std::max(left, 0); x < std::min(left + width, picture.width); ++x)
            put(picture, x, y, pixel);
}

// The blank column after the last character is not counted: three characters at scale 2 are (3 * 6
// - 1) * 2 = 34 pixels wide. The count is of bytes, so a character encoded in several bytes takes
// several cells.
int textWidth(std::string_view text, int scale) {
    return text.empty() ? 0 : (int(text.size()) * kGlyphAdvance - 1) * scale;
}

int drawText(RgbFrame& picture, int left, int top, std::string_view text, std::uint32_t colour, int scale) {
    const std::uint32_t pixel = pixelOf(colour);
    int x = left;
    for (const char c : text) {
        // A character without a glyph draws nothing but still moves x on, which keeps the drawn
        // text as wide as textWidth says. Bit 4 is the leftmost column, hence 0x10 shifted right
        // by the column; each set bit becomes a square of scale by scale pixels.
        if (const Glyph* glyph = glyphOf(c))
            for (int row = 0; row < kGlyphHeight; ++row)
                for (int column = 0; column < kGlyphWidth; ++column)
                    if (glyph->rows[std::size_t(row)] & (0x10 >> column))
                        for (int dy = 0; dy < scale; ++dy)
                            for (int dx = 0; dx < scale; ++dx)
                                put(picture, x + column * scale + dx, top + row * scale + dy, pixel);
        x += kGlyphAdvance * scale;
    }
    return textWidth(text, scale);
}

// snprintf cuts the text to the buffer and still terminates it, so a very large time is shortened
// rather than written past the end. 1.5 gives "t = 1.500 s".
std::string timeStampText(double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "t = %.3f s", seconds);
    return text;
}

namespace {

// A text on a black box, its top-left corner at (left, top).
void drawLabel(RgbFrame& picture, int left, int top, std::string_view text, std::uint32_t colour,
               int scale = kLabelScale) {
    constexpr int kMargin = 4;
    // The box has to come before the text, which it would otherwise cover. It reaches kMargin
    // beyond the text on all four sides, so a label at (6, 6) has its box from (2, 2).
    fillBox(picture, left - kMargin, top - kMargin, textWidth(text, scale) + 2 * kMargin,
            kGlyphHeight * scale + 2 * kMargin, 0x000000);
    drawText(picture, left, top, text, colour, scale);
}

// The scale's bar between its ends, a stroke across it at each, and its length below the first end
// (above it where the picture ends below).
void drawScale(RgbFrame& picture, const OverlayScale& scale) {
    drawLine(picture, scale.end1, scale.end2, scale.colour, 2);
    const double dx = scale.end2.x - scale.end1.x, dy = scale.end2.y - scale.end1.y;
    const double length = std::hypot(dx, dy);
    // The strokes need the bar's direction, which a bar of no length does not have; the test also
    // prevents a division by zero. (nx, ny) is the bar's direction turned a quarter and made
    // kStroke long: for dx = 30, dy = 40 it is (-4.8, 3.6), so each stroke is 12 long.
    if (length > 0) {
        constexpr double kStroke = 6;
        const double nx = -dy / length * kStroke, ny = dx / length * kStroke;
        for (const FramePoint& end : {scale.end1, scale.end2})
            drawLine(picture, {end.x - nx, end.y - ny}, {end.x + nx, end.y + ny}, scale.colour, 2);
    }
    const int height = kGlyphHeight * kLabelScale;
    // The text starts 14 pixels below the lower end, and the 4 in the test is the label box's
    // margin. With text 14 high, a picture of 480 rows and both ends at y = 460, it would start at
    // 474 and need 492 rows, so it goes above instead, at 460 - 14 - 14 = 432. Its left edge is at
    // the leftmost end.
    const int below = int(std::lround(std::max(scale.end1.y, scale.end2.y))) + 14;
    const int top = below + height + 4 <= picture.height
                        ? below
                        : int(std::lround(std::min(scale.end1.y, scale.end2.y))) - 14 - height;
    drawLabel(picture, int(std::lround(std::min(scale.end1.x, scale.end2.x))), top, scale.text, scale.colour);
}

// The keys, one under the other in the top-right corner: each arrow with its text to its right, white
// on a black box.
void drawKeys(RgbFrame& picture, const std::vector<OverlayKey>& keys) {
    constexpr int kMargin = 6, kGap = 10, kRow = 24;
    int top = kMargin + 2;
    for (const OverlayKey& key : keys) {
        const int text = textWidth(key.text, kLabelScale);
        const int width = int(std::ceil(key.pixels)) + kGap + text;
        // Works back from the right edge so that each box ends kMargin short of it, whatever its
        // width. In a picture 640 wide, an arrow of 50.2 pixels and a text of 40 give width 51 +
        // 10 + 40 = 101 and left 529, with the box from 525 up to 634. The arrow itself keeps its
        // unrounded length.
        const int left = picture.width - kMargin - 4 - width;
        fillBox(picture, left - 4, top - 4, width + 8, kRow - 4, 0x000000);
        const double y = top + 8; // the text's middle
        drawArrow(picture, {double(left), y}, {left + key.pixels, y}, 0xffffff, kVectorThickness,
                  key.quantity == 'a');
        drawText(picture, left + int(std::ceil(key.pixels)) + kGap, top + 1, key.text, 0xffffff, kLabelScale);
        top += kRow;
    }
}

// A binary search, so the items must be in ascending order of frame. It finds the first item at or
// after the frame, not necessarily on it: in frames 3, 5, 5, 9, asking for 5 gives the first 5,
// and asking for 6 gives 9. Callers therefore check for the end and compare the frame before using
// the result.
template <typename Item> auto firstOfFrame(const std::vector<Item>& items, int frame) {
    return std::lower_bound(items.begin(), items.end(), frame,
                            [](const Item& item, int f) { return item.frame < f; });
}

} // namespace

void drawOverlay(RgbFrame& picture, const Overlay& overlay, int frame, double seconds) {
    if (overlay.scale)
        drawScale(picture, *overlay.scale);
    for (const OverlayModel& model : overlay.models) {
        // The whole path is drawn on every frame, whereas the ring appears only on a frame that
        // has a marker of its own.
        drawDashedPath(picture, model.path, model.colour);
        const auto at = firstOfFrame(model.markers, frame);
        if (at != model.markers.end() && at->frame == frame)
            drawRing(picture, {at->x, at->y}, kModelRadius, kPointThickness, model.colour);
    }
    if (overlay.origin) {
        const FramePoint o = *overlay.origin;
        const double c = std::cos(overlay.axes.angleRadians), s = std::sin(overlay.axes.angleRadians);
        // +x along the axes' angle, +y a quarter turn from it, upwards (frame rows grow downwards).
        drawArrow(picture, o, {o.x + kAxisLength * c, o.y - kAxisLength * s}, overlay.axesColour);
        drawArrow(picture, o, {o.x - kAxisLength * s, o.y - kAxisLength * c}, overlay.axesColour);
    }
    for (const OverlayObject& object : overlay.objects) {
        // With trailFrames at 0 or below, the trail goes back to the first mark. Otherwise it
        // holds the marks of that many frames before this one: at frame 100 with 10, frames 90 to
        // 99. The current frame is left to the ring below, and the break relies on marks being in
        // order of frame.
        const int from =
            overlay.trailFrames > 0 ? frame - overlay.trailFrames : std::numeric_limits<int>::min();
        for (const OverlayMark& mark : object.marks) {
            if (mark.frame >= frame)
                break;
            if (mark.frame >= from)
                drawCross(picture, {mark.x, mark.y}, kTrailCrossArm, object.colour);
        }
    }
    // The current points and their arrows over every trail.
    for (const OverlayObject& object : overlay.objects) {
        const auto at = firstOfFrame(object.marks, frame);
        if (at != object.marks.end() && at->frame == frame)
            drawRing(picture, {at->x, at->y}, kPointRadius, kPointThickness, object.colour);
        // One frame may have several arrows, which lie next to each other in the sorted list. They
        // are drawn even where the object has no mark on this frame.
        for (auto arrow = firstOfFrame(object.arrows, frame);
             arrow != object.arrows.end() && arrow->frame == frame; ++arrow)
            drawArrow(picture, arrow->from, arrow->to, object.colour, kVectorThickness,
                      arrow->quantity == 'a');
    }
    if (overlay.timeStamp)
        drawLabel(picture, 6, 6, timeStampText(seconds), 0xffffff, kTimeStampScale);
    // The keys come last, so their boxes cover anything already drawn in that corner.
    drawKeys(picture, overlay.keys);
}

} // namespace kinetrace
