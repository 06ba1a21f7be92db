#pragma once

#include "measure/MeasureTable.h"
#include "media/ClipReader.h"
#include "track/Tracker.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// The object tracker's run ("Data" > "Track object...", app/ObjectRun.cpp): waiting for the box,
// going from frame to frame with the stepper, or stopped on a frame where the object was lost,
// waiting for a click on it.
struct ObjectRun {
    enum class State { boxing, running, lostHere };
    State state = State::boxing;
    kinetrace::track::Settings settings;
    bool backward = false;
    std::unique_ptr<kinetrace::track::Tracker> tracker;
    // A backward run's rows, kept until the run stops and then appended in frame order, so that
    // the table's rows follow in time.
    struct Row {
        int frame;
        std::int64_t x, y;
        kinetrace::RowClock taken;
    };
    // The doubtful frames in a row of one object, up to the frame shown: the first of them and
    // how many; kDoubtfulInARow of them stop the run.
    struct Doubts {
        int first = -1;
        int count = 0;
    };
    Doubts doubts;
    // Why the run stopped where it waits for a click, for the status line; empty for a lost
    // object (its message says why).
    QString stopped;
    std::vector<Row> pending;
    // With "Every object on each frame" and several objects, each object is boxed in turn and
    // all of them are followed in one pass, every tracker on the one picture of each frame;
    // their rows are kept until the run stops and then go into their objects' tables at once.
    struct Followed {
        int object = 0;
        std::unique_ptr<kinetrace::track::Tracker> tracker;
        std::vector<Row> rows;
        Doubts doubts;
    };
    std::vector<Followed> followed;
    std::size_t boxed = 0;      // how many of them have their box
    std::size_t lostObject = 0; // the one lost on the frame shown, waiting for a click
    int frameBefore = 0;        // where the run started, for its undo entry
    // The decoded picture behind the frame shown, which the tracker reads too (its luma, its
    // colours with the chroma interpolated).
    kinetrace::DecodedPicture decoded;
};
