#pragma once

// The scene of an application that quits and starts again in the middle of a request, and the
// fixture that starts the host on one such scene after another.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {

// Form in front, its field focused with the caret at the end of "Hello world"; it quits and
// starts again right after the `occurrence`th read of `attribute` of `element`.
inline std::string relaunchingFormScene(const std::string& element, const std::string& attribute, int occurrence) {
    return R"({
      "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                    "backingScaleFactor": 2, "builtIn": true}],
      "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
      "apps": [{"pid": 4194305, "bundleIdentifier": "com.example.Form", "name": "Form", "frontmost": true,
                "focus": {"element": "field", "selection": [11, 0]},
                "faults": {"relaunchAfterRead": {"element": ")" +
           element + R"(", "attribute": ")" + attribute + R"(", "occurrence": )" + std::to_string(occurrence) +
           R"(}},
                "windows": [{"id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]],
                  "children": [{"name": "field", "role": "AXTextField", "frame": [[12, 40], [400, 24]],
                                "text": "Hello world", "attributes": {"AXDescription": "Name"}}]}]}]
    })";
}

class SceneSwitchingEndToEndTest : public SceneHostEndToEndTest {
protected:
    // Starts the host on the scene `text`, after stopping the one that ran, if any.
    void startOn(const std::string& text) {
        if (host) {
            EXPECT_EQ(host->stop(), platform::process::Termination::exited(0)) << host->errors();
            host.reset();
        }
        const std::string scene = directory.path("scene.json");
        std::ofstream(scene) << text;
        start(scene);
    }
    // The process start identity Form runs with now.
    std::string formGeneration() const {
        const auto listed = run("apps");
        for (const auto& app : documentArray(listed.data(), "apps"))
            if (documentInteger(app, "pid") == 4194305)
                return stringMember(documentMember(app, "target"), "process_start_identity_decimal");
        return {};
    }
    // The listing's target of window `id` of `pid`, as JSON; empty when it is not listed.
    std::string listedWindowTarget(const std::string& pid, std::int64_t id) const {
        const auto listed = run("windows", {pid});
        for (const auto& window : documentArray(listed.data(), "windows"))
            if (documentInteger(window, "window_id") == id)
                return platform::json::encode(documentMember(window, "target"), platform::json::CoderOptions::plain());
        return {};
    }
};

} // namespace zef::e2e
