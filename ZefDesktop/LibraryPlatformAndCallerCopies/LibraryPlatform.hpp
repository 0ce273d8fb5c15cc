#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Sim/Desktop.hpp"

namespace zef::desktop {

// The platform the library runs on. This machine has no desktop of the kind the library
// automates, so a simulated one serves accessibility, window list, workspace, events, displays,
// pasteboards, panels and system state; processes are routed (simulated pids to it, all others
// to Linux), and code identity, peer credentials, sockets and files stay real.
class LibraryPlatform {
public:
    // The environment variable naming the scene file the simulated desktop is made from.
    static constexpr const char* sceneVariable = "ZEF_PLATFORM_SCENE";
    // The environment variable that, set to "1" beside a scene, makes the budgets on the
    // platform's answers (platform::ReadBudgetClock) time out on a clock that stands still: a host
    // whose tests check what the reads of a scene answer, and not how soon a loaded machine
    // answers them, sets it. Without a scene it is ignored, and the reads keep their real
    // budgets. Waits for the desktop to change state keep real time either way.
    static constexpr const char* heldReadsVariable = "ZEF_PLATFORM_HELD_READS";

    // Whether the detached reads on `platform` stand still, given `heldReads`, the value of
    // `heldReadsVariable`: only on a scene that was read whole, and only for "1".
    static bool holdsDetachedReads(const LibraryPlatform& platform,
                                   const std::optional<std::string>& heldReads);

    // The backends the process installs for `platform`: its desktop's, whose budgets on their
    // answers stand still (platform::ReadBudgetClock) only when holdsDetachedReads says so, and
    // are counted on the continuous clock otherwise.
    static platform::Backends backendsToInstall(const LibraryPlatform& platform,
                                                const std::optional<std::string>& heldReads);

    // A desktop made from the scene at `scenePath`, or an empty one when there is none or it
    // cannot be read or parsed (then `sceneError` is the loader's message). The desktop starts
    // without any permission; only the scene grants them.
    static std::shared_ptr<LibraryPlatform> make(const std::optional<std::string>& scenePath);

    // The process's platform: made from ZEF_PLATFORM_SCENE and installed on the first call,
    // the same one afterwards, its detached reads held as ZEF_PLATFORM_HELD_READS says. Never
    // destroyed, so the host may exit at any moment.
    static const std::shared_ptr<LibraryPlatform>& installed();

    platform::sim::Desktop& desktop() const { return *desktop_; }
    const std::optional<std::string>& sceneError() const { return sceneError_; }
    // The scene file the desktop was made from; none for an empty desktop.
    const std::optional<std::string>& scenePath() const { return scenePath_; }

    explicit LibraryPlatform(std::shared_ptr<platform::sim::Desktop> desktop,
                             std::optional<std::string> sceneError,
                             std::optional<std::string> scenePath = std::nullopt)
        : desktop_(std::move(desktop)), sceneError_(std::move(sceneError)), scenePath_(std::move(scenePath)) {
    }

private:
    std::shared_ptr<platform::sim::Desktop> desktop_;
    std::optional<std::string> sceneError_;
    std::optional<std::string> scenePath_;
};

} // namespace zef::desktop
