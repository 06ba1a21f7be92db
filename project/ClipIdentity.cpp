/*
 * Takes a clip's fingerprint and puts into words how two fingerprints differ. The fingerprint
 * joins the file's size, the clip's length and picture size, and a SHA-256 over at most its first
 * three decoded frames. The comparison sets a recorded fingerprint against one found later, and an
 * empty answer means that they agree.
 */
#include "media/ClipReader.h"
#include "project/Project.h"

extern "C" {
#include <libavutil/mem.h>
#include <libavutil/sha.h>
}

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

namespace kinetrace {

ClipIdentity identifyClip(ClipReader& reader, const std::string& path) {
    ClipIdentity identity;
    std::error_code error;
    // With an error code the call does not throw: a size that cannot be read is recorded as -1 and
    // the rest of the identity is still taken.
    const auto bytes = std::filesystem::file_size(path, error);
    identity.bytes = error ? -1 : static_cast<std::int64_t>(bytes);
    identity.frames = reader.length();
    identity.width = reader.width();
    identity.height = reader.height();
    // The decoded pictures, not the file's bytes: the same clip remuxed into another container is
    // the same measurement, and a clip edited in its first frames is not.
    const std::unique_ptr<AVSHA, void (*)(void*)> hash(av_sha_alloc(), av_free);
    av_sha_init(hash.get(), 256);
    RgbFrame frame;
    std::vector<std::uint8_t> rgb;
    // A clip of fewer than three frames is hashed over those it has.
    for (int n = 0; n < std::min(3, reader.length()); ++n) {
        reader.readFrame(n, frame);
        rgb.clear();
        for (const std::uint32_t pixel : frame.pixels) {
            // The bytes are taken out by shifts, red first, so the hash does not depend on the
            // machine's byte order, and the pixel's top byte stays out of it.
            rgb.insert(rgb.end(), {std::uint8_t(pixel & 0xFF), std::uint8_t((pixel >> 8) & 0xFF),
                                   std::uint8_t((pixel >> 16) & 0xFF)});
        }
        av_sha_update(hash.get(), rgb.data(), rgb.size());
    }
    std::uint8_t digest[32];
    av_sha_final(hash.get(), digest);
    for (const std::uint8_t byte : digest) {
        char hex[3];
        // Two digits and the closing zero fill the three characters; the padding (10 gives "0a")
        // keeps the hash at 64 characters.
        std::snprintf(hex, sizeof hex, "%02x", unsigned(byte));
        identity.pictureHash += hex;
    }
    return identity;
}

std::string identityDifference(const ClipIdentity& recorded, const ClipIdentity& found) {
    std::string differences;
    const auto add = [&](const std::string& what) {
        differences += (differences.empty() ? "" : "; ") + what;
    };
    if (recorded.frames != found.frames) {
        add(std::to_string(recorded.frames) + " frames then, " + std::to_string(found.frames) + " now");
    }
    if (recorded.width != found.width || recorded.height != found.height) {
        add(std::to_string(recorded.width) + " x " + std::to_string(recorded.height) + " pixels then, " +
            std::to_string(found.width) + " x " + std::to_string(found.height) + " now");
    }
    if (recorded.bytes != found.bytes) {
        add(std::to_string(recorded.bytes) + " bytes then, " + std::to_string(found.bytes) + " now");
    }
    // The hash is consulted last, when length, picture size and bytes all agree, since its message
    // can't say more than that something changed.
    if (differences.empty() && recorded.pictureHash != found.pictureHash) {
        add("its first pictures differ");
    }
    return differences;
}

} // namespace kinetrace
