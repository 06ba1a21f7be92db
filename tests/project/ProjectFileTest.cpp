// The project file on its own: what is written reads back to the same project, field for field, and
// every input kept from fuzzing the reader either reads or is refused with a ProjectError.
#include "project/Project.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <tuple>
#include <utility>

namespace {

namespace fs = std::filesystem;

kinetrace::Project everyKindOfField() {
    kinetrace::Project p;
    p.clipPath = "clips/pendel 1.avi";
    p.clip = {1234567, 250, 340, 280, std::string(64, 'e')};
    p.recordedRate = 240;
    p.scale = kinetrace::makeScale({20, 262}, {100, 262.5}, 0.2);
    p.axes.angleRadians = -0.125;
    p.thresholds = {"150", "", "x7"};
    p.autoView = true;
    p.centreMode = false;
    p.wholeFrame = true;
    p.trail = true;
    p.position = 17;
    p.range = {10, 50, 4};
    p.clipNumber = 3;
    p.table.rows = {
        {"X (170)", "Y (-24)"}, {"171", "20"}, {"-5", "99999999999"}, {"0", "0"}, {"12", "7"}, {"", ""}};
    kinetrace::RowClock tracked{0.08, 1, 3, 0.04, 2, -1};
    tracked.tracked = kinetrace::TrackedBy::templateMatch;
    tracked.matchScore = 0.8125;
    tracked.quality.flag = kinetrace::PointFlag::doubtful;
    p.table.clocks = {std::nullopt,
                      kinetrace::RowClock{0.04, 0.125, 3, 1 / 29.97, 1, -1},
                      kinetrace::RowClock{0.3333333333333333, 1, -1, 0.04, 250, 4096},
                      std::nullopt,
                      tracked,
                      std::nullopt};
    p.table.topRow = 2;
    return p;
}

void expectSame(const kinetrace::Project& a, const kinetrace::Project& b) {
    EXPECT_EQ(a.clipPath, b.clipPath);
    EXPECT_EQ(a.clip, b.clip);
    EXPECT_EQ(a.recordedRate, b.recordedRate);
    ASSERT_EQ(a.scale.has_value(), b.scale.has_value());
    if (a.scale) {
        EXPECT_EQ(a.scale->end1.x, b.scale->end1.x);
        EXPECT_EQ(a.scale->end2.y, b.scale->end2.y);
        EXPECT_EQ(a.scale->lengthMetres, b.scale->lengthMetres);
    }
    EXPECT_EQ(a.axes.angleRadians, b.axes.angleRadians);
    EXPECT_EQ(a.thresholds.red, b.thresholds.red);
    EXPECT_EQ(a.thresholds.green, b.thresholds.green);
    EXPECT_EQ(a.thresholds.blue, b.thresholds.blue);
    EXPECT_EQ(a.autoView, b.autoView);
    EXPECT_EQ(a.centreMode, b.centreMode);
    EXPECT_EQ(a.wholeFrame, b.wholeFrame);
    EXPECT_EQ(a.trail, b.trail);
    EXPECT_EQ(a.position, b.position);
    EXPECT_EQ(a.range, b.range);
    EXPECT_EQ(a.clipNumber, b.clipNumber);
    EXPECT_EQ(a.table.rows, b.table.rows);
    EXPECT_EQ(a.table.topRow, b.table.topRow);
    ASSERT_EQ(a.table.clocks.size(), b.table.clocks.size());
    for (std::size_t i = 0; i < a.table.clocks.size(); ++i) {
        ASSERT_EQ(a.table.clocks[i].has_value(), b.table.clocks[i].has_value()) << "row " << i;
        if (a.table.clocks[i]) {
            // Doubles are written with every digit they need: they come back bit for bit.
            EXPECT_EQ(a.table.clocks[i]->clipSeconds, b.table.clocks[i]->clipSeconds) << "row " << i;
            EXPECT_EQ(a.table.clocks[i]->scale, b.table.clocks[i]->scale) << "row " << i;
            EXPECT_EQ(a.table.clocks[i]->frameSeconds, b.table.clocks[i]->frameSeconds) << "row " << i;
            EXPECT_EQ(a.table.clocks[i]->clip, b.table.clocks[i]->clip) << "row " << i;
            EXPECT_EQ(a.table.clocks[i]->frame, b.table.clocks[i]->frame) << "row " << i;
            EXPECT_EQ(a.table.clocks[i]->selectedPixels, b.table.clocks[i]->selectedPixels) << "row " << i;
            const kinetrace::PointQuality& qa = a.table.clocks[i]->quality;
            const kinetrace::PointQuality& qb = b.table.clocks[i]->quality;
            const auto same = [](double u, double v) { return u == v || (std::isnan(u) && std::isnan(v)); };
            EXPECT_TRUE(same(qa.x, qb.x) && same(qa.y, qb.y) && same(qa.sigmaX, qb.sigmaX) &&
                        same(qa.sigmaY, qb.sigmaY))
                << "row " << i;
            EXPECT_EQ(std::tie(qa.left, qa.top, qa.right, qa.bottom),
                      std::tie(qb.left, qb.top, qb.right, qb.bottom))
                << "row " << i;
            EXPECT_EQ(qa.flag, qb.flag) << "row " << i;
            EXPECT_EQ(a.table.clocks[i]->tracked, b.table.clocks[i]->tracked) << "row " << i;
            EXPECT_TRUE(same(a.table.clocks[i]->matchScore, b.table.clocks[i]->matchScore)) << "row " << i;
        }
    }
}

TEST(ProjectFile, ReadsBackWhatItWroteExactly) {
    const kinetrace::Project written = everyKindOfField();
    const std::string text = kinetrace::writeProject(written);
    expectSame(written, kinetrace::readProject(text, "p.kinetrace"));
    EXPECT_EQ(kinetrace::writeProject(kinetrace::readProject(text, "p.kinetrace")), text);
}

TEST(ProjectFile, ReadsAProjectWithoutOriginScaleOrRows) {
    kinetrace::Project empty;
    empty.clipPath = "a.mp4";
    empty.clip = {1, 1, 2, 2, ""};
    empty.table.rows = {{"X ()", "Y ()"}, {"", ""}};
    empty.table.clocks = {std::nullopt, std::nullopt};
    expectSame(empty, kinetrace::readProject(kinetrace::writeProject(empty), "p.kinetrace"));
}

std::string readText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The clip range is written as {"first", "last", "step"} (last null: to the clip's end) and only when
// it is not the whole clip, so a project that has none writes the bytes it always did; a file
// without it (all files written before there was a clip range) reads as the whole clip.
TEST(ProjectFile, TheClipRangeIsWrittenOnlyWhenItIsNotTheWholeClip) {
    kinetrace::Project p = everyKindOfField();
    for (const kinetrace::ClipRange& range :
         {kinetrace::ClipRange{10, 50, 4}, kinetrace::ClipRange{5, std::nullopt, 2},
          kinetrace::ClipRange{0, 249, 1}}) {
        p.range = range;
        const std::string text = kinetrace::writeProject(p);
        EXPECT_NE(text.find(R"("range": {)"), std::string::npos) << text;
        EXPECT_EQ(kinetrace::readProject(text, "p.kinetrace").range, range) << text;
    }
    p.range = {5, std::nullopt, 2};
    EXPECT_NE(kinetrace::writeProject(p).find(R"("last": null)"), std::string::npos);
    p.range = {};
    EXPECT_EQ(kinetrace::writeProject(p).find("range"), std::string::npos);

    const std::string old = readText(fs::path(KINETRACE_PROJECT_REGRESSIONS) / "seed-full.kinetrace");
    ASSERT_EQ(old.find("range"), std::string::npos);
    const kinetrace::Project read = kinetrace::readProject(old, "old.kinetrace");
    EXPECT_TRUE(read.range.wholeClip());
    // "last" may be left out for the clip's end.
    std::string noLast = old;
    noLast.insert(noLast.rfind('}'), R"(, "range": {"first": 3, "step": 5})");
    EXPECT_EQ(kinetrace::readProject(noLast, "p.kinetrace").range,
              (kinetrace::ClipRange{3, std::nullopt, 5}));
}

// A clip range that cannot be used is refused with the reader's one message naming the file and the
// field: bad on its own terms, of the wrong type, or past the end of the project's clip (250 frames).
TEST(ProjectFile, RefusesABadClipRange) {
    const std::string old = readText(fs::path(KINETRACE_PROJECT_REGRESSIONS) / "seed-full.kinetrace");
    const std::pair<const char*, const char*> cases[] = {
        {R"({"first": 60, "last": 50, "step": 1})", "range: the first frame (60) is after the last (50)"},
        {R"({"first": 10, "last": 50, "step": 0})", "range: the step is every Nth frame, 1 or more, not 0"},
        {R"({"first": -1, "last": null, "step": 1})",
         "range: frames count from 0: the first frame cannot be -1"},
        {R"({"first": 10, "last": 250, "step": 1})",
         "range: frame 250 is past the clip's end: its frames are 0 to 249"},
        {R"({"first": 250, "step": 1})", "range: frame 250 is past the clip's end: its frames are 0 to 249"},
        {R"({"first": "10", "last": 50, "step": 1})", "range.first is not a number"},
        {R"({"first": 10, "last": 50.5, "step": 1})",
         "range.last is not a whole number from -1073741824 to 1073741824"},
        {R"({"first": 10, "last": 50})", "range.step is missing"},
        {R"("10:50:4")", "range is not an object"},
        {"null", "range is not an object"},
    };
    for (const auto& [range, says] : cases) {
        std::string text = old;
        text.insert(text.rfind('}'), std::string(R"(, "range": )") + range);
        try {
            kinetrace::readProject(text, "lesson.kinetrace");
            ADD_FAILURE() << "accepted " << range;
        } catch (const kinetrace::ProjectError& e) {
            EXPECT_EQ(std::string(e.what()),
                      std::string("'lesson.kinetrace' cannot be opened as a project: ") + says + ".");
        }
    }
}

// The files of formats 1 to 4 kept beside this test, each as the window wrote it (with Qt's JSON,
// before the project file moved to nlohmann's): each reads, and the project read writes the same
// bytes again, with the numbers, the order of the keys, the empty lists and the text beyond ASCII
// as they were.
TEST(ProjectFile, KeptFilesOfEachFormatWriteBackByteForByte) {
    for (int format = 1; format <= kinetrace::projectFormatVersion; ++format) {
        const std::string name = "format-" + std::to_string(format) + ".kinetrace";
        const std::string kept = readText(fs::path(KINETRACE_PROJECT_FIXTURES) / name);
        ASSERT_NE(kept.find("\"version\": " + std::to_string(format) + ","), std::string::npos) << name;
        const kinetrace::Project read = kinetrace::readProject(kept, name);
        EXPECT_EQ(kinetrace::projectFormat(read), format) << name;
        EXPECT_EQ(kinetrace::writeProject(read), kept) << name;
    }
}

// Text that is no complete JSON, however it fails, is refused with one message naming the file: cut
// short, nested deeper than 1024 lists, a number past a double's range, bytes that are not UTF-8.
TEST(ProjectFile, RefusesTextThatIsNoCompleteJson) {
    const std::string good = kinetrace::writeProject(everyKindOfField());
    const std::string nested = std::string(2000, '[') + std::string(2000, ']');
    std::string past = good;
    past.replace(past.find("-0.125"), 6, "1e400");
    std::string notUtf8 = good;
    notUtf8.replace(notUtf8.find("x7"), 2, "\xff\xfe");
    for (const std::string& text : {good.substr(0, good.size() / 2), nested, past, notUtf8, std::string()}) {
        try {
            kinetrace::readProject(text, "lesson.kinetrace");
            ADD_FAILURE() << "read " << text.substr(0, 40);
        } catch (const kinetrace::ProjectError& e) {
            const std::string what = e.what();
            EXPECT_EQ(
                what.rfind(
                    "'lesson.kinetrace' cannot be opened as a project: it is not a complete JSON file (", 0),
                0u)
                << what;
            EXPECT_EQ(what.substr(what.size() - 2), ").") << what;
        }
    }
}

// The inputs fuzzing found (and the seeds): each reads, or is refused with one message naming the file.
TEST(ProjectFile, KeptFuzzInputsReadOrAreRefused) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(KINETRACE_PROJECT_REGRESSIONS)) {
        try {
            const kinetrace::Project p = kinetrace::readProject(readText(entry.path()), "kept.kinetrace");
            const std::string written = kinetrace::writeProject(p);
            EXPECT_EQ(kinetrace::writeProject(kinetrace::readProject(written, "kept.kinetrace")), written)
                << entry.path().filename();
        } catch (const kinetrace::ProjectError& e) {
            EXPECT_EQ(std::string(e.what()).rfind("'kept.kinetrace' cannot be opened as a project: ", 0), 0u)
                << e.what();
        }
        ++files;
    }
    EXPECT_GE(files, 2);
}

} // namespace

// ---- Several objects -----------------------------------------------------------------------------

kinetrace::Project threeObjects() {
    kinetrace::Project p = everyKindOfField();
    p.objects = {{"cart", 0xd62728, kinetrace::Mass{0.5, 0.01, "kg"}},
                 {"B", 0x1f77b4, kinetrace::Mass{57, 1, "g"}},
                 {"pivot", 0x2ca02c, std::nullopt}};
    kinetrace::MeasureTable::Contents b;
    b.rows = {p.table.rows[0], {"40", "41"}, {"42", "43"}, {"", ""}};
    kinetrace::RowClock clock{0.04, 1, 3, 0.04, 1, -1};
    clock.quality.x = 40.25;
    clock.quality.sigmaX = 0.125;
    b.clocks = {std::nullopt, clock, std::nullopt, std::nullopt};
    b.topRow = 2;
    kinetrace::MeasureTable::Contents pivot;
    pivot.rows = {p.table.rows[0], {"", ""}};
    pivot.clocks = {std::nullopt, std::nullopt};
    p.moreTables = {b, pivot};
    p.selectedObject = 1;
    p.everyObjectOnEachFrame = true;
    p.derived = {{kinetrace::DerivedObject::Kind::centreOfMass, "centre of mass", {"cart", "B"}},
                 {kinetrace::DerivedObject::Kind::relative, "B from pivot", {"B", "pivot"}}};
    return p;
}

// A measurement of the one object "A" is the file it always was, format 1 without the objects; a
// format 1 file reads as that one object.
TEST(ProjectFile, OneObjectIsFormatOneAndFormatOneIsOneObject) {
    const std::string text = kinetrace::writeProject(everyKindOfField());
    EXPECT_NE(text.find("\"version\": 1,"), std::string::npos);
    EXPECT_EQ(text.find("objects"), std::string::npos);
    const kinetrace::Project read = kinetrace::readProject(text, "p.kinetrace");
    ASSERT_EQ(read.objects.size(), 1u);
    EXPECT_EQ(read.objects[0], kinetrace::MeasuredObject{});
    EXPECT_TRUE(read.moreTables.empty());
    EXPECT_TRUE(read.derived.empty());
    // A file written before there were objects (one kept from fuzzing) reads as one object too.
    const kinetrace::Project kept = kinetrace::readProject(
        readText(fs::path(KINETRACE_PROJECT_REGRESSIONS) / "seed-full.kinetrace"), "kept");
    EXPECT_EQ(kept.objects.size(), 1u);
}

TEST(ProjectFile, ThreeObjectsWithMassesAndDerivedObjectsReadBackExactly) {
    const kinetrace::Project written = threeObjects();
    const std::string text = kinetrace::writeProject(written);
    EXPECT_NE(text.find("\"version\": 2,"), std::string::npos);
    const kinetrace::Project read = kinetrace::readProject(text, "p.kinetrace");
    expectSame(written, read);
    EXPECT_EQ(read.objects, written.objects);
    EXPECT_EQ(read.derived, written.derived);
    EXPECT_EQ(read.selectedObject, 1);
    EXPECT_TRUE(read.everyObjectOnEachFrame);
    ASSERT_EQ(read.moreTables.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        kinetrace::Project one = written, other = read;
        one.table = written.moreTables[i];
        other.table = read.moreTables[i];
        expectSame(one, other);
    }
    EXPECT_EQ(kinetrace::writeProject(read), text);
}

// The plane, the lens's profile and the angle's pivot make a format 3 file that reads back exactly;
// a plane of three corners, a size of 0 or a pivot of no object is refused naming the field.
TEST(ProjectFile, PlaneLensAndAngleAreFormatThree) {
    kinetrace::Project written = threeObjects();
    written.plane =
        kinetrace::Project::Plane{{{{120.5, 120}, {420, 130.25}, {430, 380}, {110, 370}}}, 0.42, 0.297};
    written.lensProfile = R"({"format": "kinetrace-lens", "version": 1, "width_px": 640})";
    written.lensFile = "phone.json";
    written.angle = kinetrace::Project::Angle{std::nullopt, "pivot", true};
    const std::string text = kinetrace::writeProject(written);
    EXPECT_NE(text.find("\"version\": 3,"), std::string::npos);
    const kinetrace::Project read = kinetrace::readProject(text, "p.kinetrace");
    ASSERT_TRUE(read.plane && read.lensProfile && read.angle);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(read.plane->corners[i].x, written.plane->corners[i].x);
        EXPECT_EQ(read.plane->corners[i].y, written.plane->corners[i].y);
    }
    EXPECT_EQ(read.plane->widthMetres, 0.42);
    EXPECT_EQ(read.lensFile, "phone.json");
    EXPECT_NE(read.lensProfile->find("\"width_px\": 640"), std::string::npos) << *read.lensProfile;
    EXPECT_EQ(read.angle->pivotObject, "pivot");
    EXPECT_FALSE(read.angle->pivotPixel);
    EXPECT_TRUE(read.angle->fromPlusX);
    EXPECT_EQ(kinetrace::writeProject(read), text);

    const struct {
        const char* what;
        std::string from, to;
        const char* said;
    } cases[] = {
        {"a size of 0", "\"widthMetres\": 0.42", "\"widthMetres\": 0", "plane.widthMetres"},
        {"a pivot of no object", "\"pivotObject\": \"pivot\"", "\"pivotObject\": \"C\"", "angle.pivotObject"},
        {"an angle from nowhere", "\"from\": \"+x\"", "\"from\": \"up\"", "angle.from"},
    };
    for (const auto& c : cases) {
        std::string text2 = text;
        const std::size_t at = text2.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        text2.replace(at, c.from.size(), c.to);
        try {
            kinetrace::readProject(text2, "p.kinetrace");
            ADD_FAILURE() << c.what << " was read";
        } catch (const kinetrace::ProjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// The formula columns, their constants and the user's model make a format 4 file that reads back
// exactly (an older format stays as it was without them); a column that is no object, or a constant
// that is no number, is refused naming the field.
TEST(ProjectFile, FormulaColumnsAndTheModelAreFormatFour) {
    kinetrace::Project written = threeObjects();
    EXPECT_EQ(kinetrace::writeProject(written).find("\"columns\""), std::string::npos);
    written.columns = {{"E", "0.5*m*(vx^2+vy^2) + m*g*y", "J"}, {"rate", "1/t", ""}};
    written.constants = {{"g", 9.81}, {"L", 0.8}};
    written.model = kinetrace::Project::Model{"A", "v0*t", "-g*t^2/2"};
    const std::string text = kinetrace::writeProject(written);
    EXPECT_NE(text.find("\"version\": 4,"), std::string::npos);
    const kinetrace::Project read = kinetrace::readProject(text, "p.kinetrace");
    EXPECT_EQ(read.columns, written.columns);
    EXPECT_EQ(read.constants, written.constants);
    EXPECT_EQ(read.model, written.model);
    EXPECT_EQ(kinetrace::writeProject(read), text);

    const struct {
        const char* what;
        std::string from, to;
        const char* said;
    } cases[] = {
        {"a column that is a number", "{\n            \"formula\": \"1/t\"", "7, {\"formula\": \"1/t\"",
         "columns[1]"},
        {"a constant that is no number", "\"value\": 9.81", "\"value\": \"9.81\"", "constants[0].value"},
        {"a model without y", "\"y\": \"-g*t^2/2\"", "\"z\": 1", "model.y"},
    };
    for (const auto& c : cases) {
        std::string text2 = text;
        const std::size_t at = text2.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.what << "\n" << text;
        text2.replace(at, c.from.size(), c.to);
        try {
            kinetrace::readProject(text2, "p.kinetrace");
            ADD_FAILURE() << c.what << " was read";
        } catch (const kinetrace::ProjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << c.what << ": " << e.what();
        }
    }
}

// Objects that cannot be: each refused with a message that names the field, nothing read.
TEST(ProjectFile, RefusesObjectsThatCannotBe) {
    const std::string good = kinetrace::writeProject(threeObjects());
    const struct {
        const char* what;
        std::string from, to;
        const char* said;
    } cases[] = {
        {"two objects of one name", "\"name\": \"pivot\"", "\"name\": \"B\"", "already an object named"},
        {"a mass of 0", "\"value\": 0.5", "\"value\": 0", "mass of cart"},
        {"a negative mass", "\"value\": 0.5", "\"value\": -0.5", "mass of cart"},
        {"a mass that is text", "\"value\": 0.5", "\"value\": \"heavy\"", "objects[0].mass.value"},
        {"a unit of no mass", "\"unit\": \"g\"", "\"unit\": \"lb\"", "objects[1]"},
        {"a derived object of no object", "\"pivot\"\n", "\"C\"\n", "no object of the measurement"},
        {"a colour that is none", "\"#2ca02c\"", "\"green\"", "objects[2].colour"},
        {"a selected object past the last", "\"selectedObject\": 1", "\"selectedObject\": 3",
         "selectedObject"},
        {"a newer format", "\"version\": 2", "\"version\": 5", "newer Kinetrace"},
    };
    for (const auto& c : cases) {
        std::string text = good;
        const std::size_t at = text.rfind(c.from);
        ASSERT_NE(at, std::string::npos) << c.what;
        text.replace(at, c.from.size(), c.to);
        try {
            kinetrace::readProject(text, "p.kinetrace");
            ADD_FAILURE() << c.what << " was read";
        } catch (const kinetrace::ProjectError& e) {
            EXPECT_NE(std::string(e.what()).find(c.said), std::string::npos) << c.what << ": " << e.what();
        }
    }
}
