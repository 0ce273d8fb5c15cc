#pragma once

// A Form window (pid 4194305, window 101) whose focused field a button of the window changes
// once it is pressed: the inspections before and after it, the press, and a Command-A to the
// field of an inspection.

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "demo/e2e/SceneHostTesting.hpp"

namespace zef::e2e {

class FormFieldSceneEndToEndTest : public SceneHostEndToEndTest {
protected:
    virtual std::string formScene() const = 0;
    // The label of the button that changes the field.
    virtual std::string changerLabel() const = 0;

    void SetUp() override {
        const std::string scene = directory.path("scene.json");
        std::ofstream(scene) << formScene();
        start(scene);
    }
    // A new inspection's snapshot id.
    std::string inspectForm() {
        const auto inspection =
            run("inspect", {"4194305", "101", directory.path("form-" + std::to_string(++shots) + ".png")});
        const std::string snapshot = stringMember(inspection.data(), "snapshot_id");
        EXPECT_FALSE(snapshot.empty()) << inspection.output;
        if (changerId.empty())
            for (const auto& element : documentArray(inspection.data(), "ui_elements"))
                if (stringMember(element, "label") == changerLabel())
                    changerId = stringMember(element, "id");
        return snapshot;
    }
    // Presses the button through `snapshot`, which must have seen it.
    SceneHostAnswer pressChanger(const std::string& snapshot) const {
        EXPECT_FALSE(changerId.empty());
        return run("action", {},
                   R"({"op":"click","snapshot":")" + snapshot + R"(","element":")" + changerId +
                       R"(","kind":"single"})");
    }
    SceneHostAnswer selectAll(const std::string& snapshot) const {
        return run("action", {},
                   R"({"op":"key","snapshot":")" + snapshot + R"(","key":"a","modifiers":["command"]})");
    }

    std::string changerId;
    int shots = 0;
};

} // namespace zef::e2e
