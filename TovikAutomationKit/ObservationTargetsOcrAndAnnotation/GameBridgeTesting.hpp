#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Time.hpp"

// Manifests of a cooperating game, written where the game bridge looks for them.
namespace tovik::automation::testing {

// A manifest of a 640 × 400 framebuffer with one button, optionally preceded by `elements`
// (each a JSON object followed by a comma).
inline std::string gameManifestJson(const std::string& elements = "") {
    return R"({"version": 1, "app": "quillmar", "gameState": "title",
               "framebuffer": {"width": 640, "height": 400},
               "elements": [)" +
           elements +
           R"({"id": "start", "type": "button", "label": "Start", "bounds": {"x": 10, "y": 20, "w": 30, "h": 40}}]})";
}

// Writes `contents` as the Quillmar manifest under `root` and gives it the modification date
// `modified` (whole seconds).
inline std::string writeGameManifest(const std::string& root, const std::string& contents,
                                     platform::Date modified) {
    const std::string directory = platform::fs::join(root, ".quillmar");
    ::mkdir(directory.c_str(), 0700);
    const std::string path = platform::fs::join(directory, "accessibility.json");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << contents;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT},
                                      {static_cast<time_t>(modified.timeIntervalSince1970()), 0}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0) << path;
    return path;
}

} // namespace tovik::automation::testing
