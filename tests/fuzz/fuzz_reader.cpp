// libFuzzer target for the clip reader: open whatever bytes come, index them, seek to frames
// the input chooses, and step on. A ClipError is a fine answer; a crash, hang or leak is not.

#include "media/ClipReader.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/dev/shm/kinetrace-fuzz-" + std::to_string(getpid()) + ".avi";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    } else {
        return 0;
    }
    try {
        kinetrace::ClipReader reader(path);
        const int length = reader.length();
        // The last eight bytes choose where to go.
        for (std::size_t i = 0; i < 8 && i < size; ++i) {
            const int target = int(data[size - 1 - i]) * length / 256;
            reader.frameAt(target);
            if (target + 1 < length)
                reader.frameAt(target + 1);
        }
        reader.frameAt(length - 1);
        reader.frameAt(0);
    } catch (const kinetrace::ClipError&) {
    }
    return 0;
}
