#pragma once

#include <string>
#include <vector>

namespace tovik::automation {

// One run of a system tool that reads or changes the Dock's auto-hide preference.
struct DockVisibilityCommand {
    // Absolute.
    std::string executable;
    // Without the tool's own name.
    std::vector<std::string> arguments;
    // Standard output is captured (together with standard error) and answered.
    bool captureOutput = false;

    friend bool operator==(const DockVisibilityCommand&, const DockVisibilityCommand&) = default;

    static DockVisibilityCommand readAutohide() {
        return {"/usr/bin/defaults", {"read", "com.apple.dock", "autohide"}, true};
    }
    static DockVisibilityCommand writeAutohide(bool hidden) {
        return {"/usr/bin/defaults",
                {"write", "com.apple.dock", "autohide", "-bool", hidden ? "true" : "false"},
                false};
    }
    static DockVisibilityCommand restartDock() { return {"/usr/bin/killall", {"Dock"}, false}; }
};

} // namespace tovik::automation
