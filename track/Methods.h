#pragma once

// The methods behind makeTracker, one file each.

#include "track/Tracker.h"

namespace kinetrace::track {

std::unique_ptr<Tracker> makeTemplateTracker(const Settings& settings);
std::unique_ptr<Tracker> makeColourTracker(const Settings& settings);
std::unique_ptr<Tracker> makeThresholdTracker(const Settings& settings);

} // namespace kinetrace::track
