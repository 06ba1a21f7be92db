// The project file on its own: what is written reads back to the same project, field for field, and
// every input kept from fuzzing the reader either reads or is refused with a ProjectError.
#include "project/Project.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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
    p.clipNumber = 3;
    p.table.rows = {{"X (170)", "Y (-24)"}, {"171", "20"}, {"-5", "99999999999"}, {"0", "0"}, {"", ""}};
    p.table.clocks = {std::nullopt, kinetrace::RowClock{0.04, 0.125, 3, 1 / 29.97, 1, -1},
                      kinetrace::RowClock{0.3333333333333333, 1, -1, 0.04, 250, 4096}, std::nullopt,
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

// The inputs fuzzing found (and the seeds): each reads, or is refused with one message naming the file.
TEST(ProjectFile, KeptFuzzInputsReadOrAreRefused) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(KINETRACE_PROJECT_REGRESSIONS)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        try {
            const kinetrace::Project p = kinetrace::readProject(text.str(), "kept.kinetrace");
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
