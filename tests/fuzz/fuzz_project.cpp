// libFuzzer target for the project reader: read whatever bytes come as a project file. A
// ProjectError is a fine answer; a crash, a hang, a leak or an exception of another kind is not.
// What it accepts must write back and read again to the same project.

#include "project/Project.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kinetrace::Project project;
    try {
        project = kinetrace::readProject(text, "fuzz.kinetrace");
    } catch (const kinetrace::ProjectError&) {
        return 0;
    }
    const std::string written = kinetrace::writeProject(project);
    const std::string again = kinetrace::writeProject(kinetrace::readProject(written, "fuzz.kinetrace"));
    if (again != written) {
        std::abort(); // a project that does not survive its own round trip
    }
    return 0;
}
