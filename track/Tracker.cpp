#include "track/Tracker.h"

#include "track/Methods.h"

namespace kinetrace::track {

std::unique_ptr<Tracker> makeTracker(const Settings& settings) {
    switch (settings.method) {
    case Method::colour:
        return makeColourTracker(settings);
    case Method::threshold:
        return makeThresholdTracker(settings);
    case Method::templateMatch:
        break;
    }
    return makeTemplateTracker(settings);
}

} // namespace kinetrace::track
