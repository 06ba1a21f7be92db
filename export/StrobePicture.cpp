// The stroboscopic picture without a window: the background from the clip's own frames, and the
// layout drawn into it or laid over it as an SVG drawing. Both kinds are made from one list of
// shapes, so that the PNG and the SVG show the same things in the same places.

#include "export/StrobePicture.h"

#include "export/Overlay.h"
#include "export/TextExport.h"
#include "measure/MeasuredObject.h"
#include "media/PictureEncoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <tuple>

#include <strings.h>

namespace kinetrace {

RgbFrame medianPicture(const std::vector<RgbFrame>& frames) {
    // There must be at least one frame: the size comes from the first, and the others are indexed
    // by its pixel count.
    const RgbFrame& first = frames.front();
    RgbFrame median{first.width, first.height, std::vector<std::uint32_t>(first.pixels.size())};
    // One buffer for the whole picture. nth_element leaves it reordered, which does no harm
    // because each channel fills it again from all frames.
    std::vector<std::uint8_t> values(frames.size());
    for (std::size_t i = 0; i < first.pixels.size(); ++i) {
        // The top byte is set to 0xFF here and the three channels are put in below it.
        std::uint32_t pixel = 0xFF000000u;
        for (int channel = 0; channel < 3; ++channel) {
            for (std::size_t f = 0; f < frames.size(); ++f)
                values[f] = std::uint8_t(frames[f].pixels[i] >> (8 * channel));
            // Each channel has its own median, so the resulting colour need not occur in any one
            // frame. Reds of 10, 12 and 200 give 12: the frame where something bright passed has
            // no influence, where a mean would give 74.
            std::nth_element(values.begin(), values.begin() + long(values.size() / 2), values.end());
            pixel |= std::uint32_t(values[values.size() / 2]) << (8 * channel);
        }
        median.pixels[i] = pixel;
    }
    return median;
}

std::vector<int> backgroundFrames(const std::vector<StrobeMark>& marks) {
    if (marks.empty())
        return {};
    // The lowest and highest frame are searched for, since marks are listed object by object and
    // the frame numbers can start again with the next object.
    const auto [low, high] =
        std::minmax_element(marks.begin(), marks.end(),
                            [](const StrobeMark& a, const StrobeMark& b) { return a.frame < b.frame; });
    const std::int64_t first = low->frame, last = high->frame;
    // The lower limit of 3 also keeps count - 1, the divisor below, from being zero.
    const std::size_t count = std::min<std::size_t>(15, std::max<std::size_t>(marks.size(), 3));
    std::vector<int> frames;
    // Multiplying before dividing makes the last step land exactly on the last frame: frames 0 to
    // 10 with 4 marks give 0, 3, 6, 10. A span shorter than the count repeats frames, so a single
    // mark on frame 7 gives 7 three times.
    for (std::size_t k = 0; k < count; ++k)
        frames.push_back(int(first + (last - first) * std::int64_t(k) / std::int64_t(count - 1)));
    return frames;
}

RgbFrame medianBackground(ClipReader& reader, const std::vector<StrobeMark>& marks) {
    // The frames are held in memory together, at most 15 of them, because the median needs every
    // frame's value for a pixel at once.
    std::vector<RgbFrame> frames;
    for (const int n : backgroundFrames(marks)) {
        frames.emplace_back();
        reader.readFrame(n, frames.back());
    }
    return medianPicture(frames);
}

void cutOut(RgbFrame& picture, const RgbFrame& background, const RgbFrame& frame, FramePoint centre) {
    const int cx = int(std::lround(centre.x)), cy = int(std::lround(centre.y));
    // The smallest of the three sizes, so that no pixel is read or written outside a picture if
    // they differ.
    const int width = std::min({picture.width, background.width, frame.width});
    const int height = std::min({picture.height, background.height, frame.height});
    const auto channel = [](std::uint32_t p, int c) { return int((p >> (8 * c)) & 0xFF); };
    // The square is clipped to that common area. For a centre far outside it the start passes the
    // end and nothing is copied.
    for (int y = std::max(0, cy - kCutOutReach); y <= std::min(height - 1, cy + kCutOutReach); ++y)
        for (int x = std::max(0, cx - kCutOutReach); x <= std::min(width - 1, cx + kCutOutReach); ++x) {
            const std::uint32_t a = frame.at(x, y), b = background.at(x, y);
            // Against a background of (100, 100, 100), a pixel of (125, 120, 110) differs by 25 +
            // 20 + 10 = 55 and is left alone, while (130, 120, 115) differs by 65 and is copied. A
            // sum of exactly 60 is left alone.
            int difference = 0;
            for (int c = 0; c < 3; ++c)
                difference += std::abs(channel(a, c) - channel(b, c));
            if (difference > kCutOutDifference)
                picture.pixels[std::size_t(y) * std::size_t(picture.width) + std::size_t(x)] = a;
        }
}

RgbFrame cutOutMarks(ClipReader& reader, const RgbFrame& background, const std::vector<StrobeMark>& marks) {
    // The picture gathers the cut-outs while `background` stays as it was for comparison.
    // Comparing with the growing picture instead would let the bare background in a later frame
    // wipe out an object already copied nearby. Where two objects do overlap, the later mark's
    // pixels win.
    RgbFrame picture = background;
    RgbFrame frame;
    for (const StrobeMark& mark : marks) {
        if (mark.frame < 0)
            continue;
        // The same buffer takes one frame after another, so memory does not grow with the number
        // of marks.
        reader.readFrame(int(mark.frame), frame);
        cutOut(picture, background, frame, mark.pixel);
    }
    return picture;
}

namespace {

// One thing drawn: an arrow or a line from `from` to `to`, a ring about `from`, or a text whose
// top-left corner is at `from`.
struct Shape {
    // Shapes are built by position in strobeShapes, in the order of these fields; a field added or
    // moved here has to be matched in each of those initialisers.
    enum class Kind { arrow, line, ring, text };
    Kind kind = Kind::line;
    FramePoint from, to;
    double radius = 0;
    double thickness = 1;
    std::uint32_t colour = 0;
    bool dashed = false;
    std::string text;
    // Also the class of the scale's line ("scale"). Rings and texts leave it empty, and the
    // drawing into pixels does not use it.
    std::string role; // the SVG's class of an arrow: "arrow-v", "key-a", "axis" ...
};

constexpr int kMargin = 12;                       // the texts and keys from the edges
constexpr double kLineStep = 20;                  // from one line of text to the next
constexpr int kTextHeight = 7 * kStrobeTextScale; // a glyph's height
constexpr double kRingUnder = 3, kRingOver = 1.5; // the black ring and the colour's

// The text in the 5 x 7 font's characters: "±" as "+-", any other character beyond ASCII as '?'.
std::string asciiText(const std::string& text) {
    std::string ascii;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Tested before the other cases because its first byte would otherwise count as an unknown
        // character. It is two bytes in UTF-8, hence the comparison of two and the extra step.
        if (text.compare(i, 2, "\u00b1") == 0) {
            ascii += "+-";
            ++i;
        } else if (byte < 0x80) {
            ascii += text[i];
        } else if (byte >= 0xC0) {
            // A byte from 0x80 to 0xBF matches no branch and is dropped, so a character of two,
            // three or four bytes becomes a single '?'.
            ascii += '?'; // the first byte of a character; the bytes after it are passed over
        }
    }
    return ascii;
}

std::vector<Shape> strobeShapes(const StrobeLayout& layout, const StrobeScene& scene, int pictureWidth,
                                int pictureHeight) {
    // The order in the list is the order of drawing: what is added later covers what came before,
    // in the PNG and the SVG alike.
    std::vector<Shape> shapes;
    const auto colourOf = [&](std::size_t object) {
        // An object beyond the scene's list of colours gets the default for its index, so a short
        // or empty list still works.
        return object < scene.colours.size() ? scene.colours[object] : defaultObjectColour(int(object));
    };
    const auto arrow = [&](FramePoint from, FramePoint to, std::uint32_t colour, char quantity,
                           const std::string& role) {
        // Marks' arrows and keys share this, so a key is dashed exactly when its arrows are.
        shapes.push_back({Shape::Kind::arrow, from, to, 0, kStrobeArrowThickness, colour, quantity == 'a', "",
                          role + "-" + quantity});
    };
    const auto text = [&](double left, double top, const std::string& words, std::uint32_t colour) {
        shapes.push_back({Shape::Kind::text, {left, top}, {}, 0, 0, colour, false, words, ""});
    };
    for (const StrobeArrow& a : layout.arrows)
        arrow(a.from, a.to, colourOf(a.object), a.quantity, "arrow");
    // The rings over the arrows' feet.
    for (const StrobeMark& mark : layout.marks) {
        // Two rings of one radius: the black is 3 px thick and the colour over it 1.5 px, which
        // leaves a black edge of 0.75 px on both sides, visible on light and dark backgrounds.
        shapes.push_back(
            {Shape::Kind::ring, mark.pixel, {}, kStrobeRingRadius, kRingUnder, 0x000000, false, "", ""});
        shapes.push_back({Shape::Kind::ring,
                          mark.pixel,
                          {},
                          kStrobeRingRadius,
                          kRingOver,
                          colourOf(mark.object),
                          false,
                          "",
                          ""});
    }
    if (scene.scale) {
        // Its text below the bar, or above it where the picture ends first; within the picture.
        const Scale& scale = *scene.scale;
        shapes.push_back({Shape::Kind::line, scale.end1, scale.end2, 0, kStrobeScaleThickness,
                          kStrobeGuideColour, false, "", "scale"});
        // The width is that of the converted text, which is what drawText draws; the shape itself
        // keeps the original characters for the SVG.
        const std::string words = asciiText(scaleText(scale));
        const double width = textWidth(words, kStrobeTextScale);
        // It starts at the bar's left end unless it would run over the right margin. In a picture
        // 640 px wide, a text of 60 px for a bar starting at 600 moves to 640 - 60 - 12 = 568. A
        // text too wide for the picture starts at the left margin.
        const double left = std::max<double>(
            kMargin, std::min(std::min(scale.end1.x, scale.end2.x), pictureWidth - width - kMargin));
        const double below = std::max(scale.end1.y, scale.end2.y) + 4;
        // In a picture 480 px high, a level bar at 470 would have its text from 474 to 488, so it
        // goes above instead, from 452 to 466.
        text(left,
             below + kTextHeight <= pictureHeight ? below
                                                  : std::min(scale.end1.y, scale.end2.y) - 4 - kTextHeight,
             scaleText(scale), kStrobeGuideColour);
    }
    // +x along the axes' angle, +y a quarter turn from it, upwards (frame rows grow downwards).
    const double c = std::cos(scene.axes.angleRadians), s = std::sin(scene.axes.angleRadians);
    const FramePoint o = scene.origin;
    // With an angle of 0, x points to (1, 0) and y to (0, -1), up the picture. With a quarter turn
    // x points up and y to the left.
    for (const auto& [name, dx, dy] : {std::tuple{"x", c, -s}, std::tuple{"y", -s, -c}}) {
        shapes.push_back({Shape::Kind::arrow,
                          o,
                          {o.x + kStrobeAxisLength * dx, o.y + kStrobeAxisLength * dy},
                          0,
                          kStrobeArrowThickness,
                          kStrobeGuideColour,
                          false,
                          "",
                          "axis"});
        // The letter is centred 10 px beyond the arrow's tip: a glyph is 10 x 14 px at this scale,
        // so its corner is 5 px left of and 7 px above that centre.
        const double along = kStrobeAxisLength + 10;
        text(o.x + along * dx - 2.5 * kStrobeTextScale, o.y + along * dy - kTextHeight / 2.0, name,
             kStrobeGuideColour);
    }
    // The title, the time step and a line for each key, from the top-left corner down.
    double top = 4;
    if (!scene.title.empty()) {
        text(kMargin, top, scene.title, kStrobeTextColour);
        top += kLineStep;
    }
    // Without a title this moves up to the first line. With a title and two keys the lines start
    // at 4, 24, 44 and 64.
    text(kMargin, top, layout.stepText, kStrobeTextColour);
    for (const StrobeKey& key : layout.keys) {
        top += kLineStep;
        // The key's arrow runs along the middle of its text line, and the text follows 8 px after
        // the tip, so it shifts with the arrow's length.
        const double y = top + kTextHeight / 2.0;
        arrow({kMargin, y}, {kMargin + key.pixels, y}, kStrobeTextColour, key.quantity, "key");
        text(kMargin + key.pixels + 8, top, key.text, kStrobeTextColour);
    }
    return shapes;
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    std::string n = text;
    // The three decimals mean that zeros are taken from the fraction and not from the whole part:
    // 120 goes from "120.000" by "120." to "120", and 0.5 becomes "0.5".
    n.erase(n.find_last_not_of('0') + 1);
    if (n.back() == '.')
        n.pop_back();
    // A tiny negative value such as -0.0004 is printed as "-0.000" and would end up as "-0".
    return n == "-0" ? "0" : n;
}

std::string colourText(std::uint32_t colour) {
    char text[8];
    // Masking off the top byte keeps the result to '#' and six digits, which with the terminator
    // just fills the buffer. Blue alone is padded to "#0000ff".
    std::snprintf(text, sizeof text, "#%06x", colour & 0xFFFFFFu);
    return text;
}

std::string escaped(const std::string& text) {
    std::string out;
    // One pass over the input, so the '&' of an entity already written is not escaped again. Other
    // bytes go through unchanged, which leaves UTF-8 characters whole.
    for (const char ch : text) {
        switch (ch) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += ch;
        }
    }
    return out;
}

std::string svgShape(const Shape& shape) {
    const std::string colour = colourText(shape.colour);
    // Starts with a space so that it can be appended straight after another attribute.
    const std::string stroke = " stroke=\"" + colour + "\" stroke-width=\"" + number(shape.thickness) + "\"";
    switch (shape.kind) {
    case Shape::Kind::ring:
        return "<circle cx=\"" + number(shape.from.x) + "\" cy=\"" + number(shape.from.y) + "\" r=\"" +
               number(shape.radius) + "\" fill=\"none\"" + stroke + "/>\n";
    case Shape::Kind::line:
        return "<line class=\"" + shape.role + "\" x1=\"" + number(shape.from.x) + "\" y1=\"" +
               number(shape.from.y) + "\" x2=\"" + number(shape.to.x) + "\" y2=\"" + number(shape.to.y) +
               "\"" + stroke + "/>\n";
    case Shape::Kind::text:
        // SVG places text by its baseline, while a shape's position is the top of the text, hence
        // one text height further down.
        return "<text x=\"" + number(shape.from.x) + "\" y=\"" + number(shape.from.y + kTextHeight) +
               "\" font-family=\"monospace\" font-size=\"" + std::to_string(kTextHeight) + "\" fill=\"" +
               colour + "\">" + escaped(shape.text) + "</text>\n";
    case Shape::Kind::arrow:
        break;
    }
    // An arrow: its line up to the head, and the head a triangle whose point is the arrow's end.
    const double angle = std::atan2(shape.to.y - shape.from.y, shape.to.x - shape.from.x);
    const double length = std::hypot(shape.to.x - shape.from.x, shape.to.y - shape.from.y);
    // The line stops at the base of the head, as a stroke run to the very tip would blunt it. The
    // base is 10 * cos(0.45), about 9 px, back: an arrow from (0, 0) to (80, 0) has its line end
    // near (71, 0) and its head's corners near (71, 4.35) and (71, -4.35). An arrow shorter than
    // that gets a line of no length, not one pointing backwards.
    const double back = std::min(length, kArrowHead * std::cos(kArrowSpread));
    const FramePoint base{shape.to.x - back * std::cos(angle), shape.to.y - back * std::sin(angle)};
    std::string points = number(shape.to.x) + "," + number(shape.to.y);
    for (const double side : {-kArrowSpread, kArrowSpread})
        points += " " + number(shape.to.x - kArrowHead * std::cos(angle + side)) + "," +
                  number(shape.to.y - kArrowHead * std::sin(angle + side));
    // The dashes apply to the line alone; the head is filled whole. The group carries the class
    // for both parts.
    return "<g class=\"" + shape.role + "\">\n<line x1=\"" + number(shape.from.x) + "\" y1=\"" +
           number(shape.from.y) + "\" x2=\"" + number(base.x) + "\" y2=\"" + number(base.y) + "\"" + stroke +
           (shape.dashed ? " stroke-dasharray=\"" + number(kDash) + "," + number(kDashGap) + "\"" : "") +
           "/>\n<polygon points=\"" + points + "\" fill=\"" + colour + "\"/>\n</g>\n";
}

} // namespace

void drawStrobe(RgbFrame& picture, const StrobeLayout& layout, const StrobeScene& scene) {
    // The shapes are placed for the picture's own size, and strobeSvg passes the background's, so
    // both kinds match when the picture is a copy of that background.
    for (const Shape& shape : strobeShapes(layout, scene, picture.width, picture.height)) {
        switch (shape.kind) {
        case Shape::Kind::arrow:
            drawArrow(picture, shape.from, shape.to, shape.colour, shape.thickness, shape.dashed);
            break;
        case Shape::Kind::line:
            drawLine(picture, shape.from, shape.to, shape.colour, shape.thickness);
            break;
        case Shape::Kind::ring:
            drawRing(picture, shape.from, shape.radius, shape.thickness, shape.colour);
            break;
        case Shape::Kind::text:
            // Text goes to whole pixels because the bitmap font is drawn on the pixel grid; the
            // other shapes keep their fractions.
            drawText(picture, int(std::lround(shape.from.x)), int(std::lround(shape.from.y)),
                     asciiText(shape.text), shape.colour, kStrobeTextScale);
            break;
        }
    }
}

std::string strobeSvg(const RgbFrame& background, const StrobeLayout& layout, const StrobeScene& scene) {
    const std::string w = std::to_string(background.width), h = std::to_string(background.height);
    std::string svg =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "version=\"1.1\" width=\"" +
        w + "\" height=\"" + h + "\" viewBox=\"0 0 " + w + " " + h + "\">\n";
    // An SVG title is a description for viewers, not something drawn; the visible title is one of
    // the text shapes. It falls back to the step text so that it is present either way.
    svg += "<title>" + escaped(scene.title.empty() ? layout.stepText : scene.title) + "</title>\n";
    // Embedded as data so that the drawing depends on no second file. It stands outside the
    // shifted group below, since the image has to cover the drawing from its very corner.
    svg += "<image x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h +
           "\" xlink:href=\"data:image/png;base64," + base64Text(pngBytes(background)) + "\"/>\n";
    // Pixel (i, j) covers i to i + 1 of the drawing: its centre, frame pixel (i, j), half a pixel on.
    svg += "<g transform=\"translate(0.5 0.5)\">\n";
    for (const Shape& shape : strobeShapes(layout, scene, background.width, background.height))
        svg += svgShape(shape);
    svg += "</g>\n</svg>\n";
    return svg;
}

void saveStrobePicture(const RgbFrame& background, const StrobeLayout& layout, const StrobeScene& scene,
                       const std::string& path) {
    // The length is tested first, as the pointer would otherwise lie before the start of a short
    // path. Case is ignored, so ".SVG" counts too, and a path without an ending gets a PNG.
    const bool svg = path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".svg") == 0;
    if (!svg) {
        // Drawn on a copy, which leaves the caller's background clean for another export.
        RgbFrame picture = background;
        drawStrobe(picture, layout, scene);
        savePng(picture, path);
        return;
    }
    try {
        saveTextAtomically(strobeSvg(background, layout, scene), path);
    } catch (const FileError& e) {
        // Turned into the error type that callers are told to expect, with the system's reason for
        // the failure in the message.
        throw PictureEncodeError("'" + path + "' cannot be written: " + std::strerror(e.errorNumber()));
    }
}

} // namespace kinetrace
