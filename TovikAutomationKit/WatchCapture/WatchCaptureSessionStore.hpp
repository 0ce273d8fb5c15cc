#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureWarning.hpp"

namespace tovik::automation {

// The rules for a watch capture's output directory: it must hold no artifacts of an earlier
// capture, and inside a managed sessions folder old sibling sessions are removed.
struct WatchCaptureSessionStore {
    std::string outputRoot;
    std::int64_t autocleanMinutes = 0;
    bool managedAutoclean = false;
    std::string sessionId;
    // Ages are judged against it.
    std::shared_ptr<const platform::WallClock> wallClock = platform::WallClock::system();

    // The folder names whose session directories are cleaned automatically.
    static const std::set<std::string>& autocleanRootNames();

    // Creates the directory with its parents and refuses one that already holds "contact.png",
    // "metadata.json", "action.json" or a "keep-*.png" (in any case of the extension), naming the
    // first five in text order. Nothing in the directory is changed.
    void prepareOutputRoot() const;

    // Removes the siblings of the output directory (hidden ones aside, links as links) whose
    // modification time is older than the configured minutes, when cleaning is allowed and the
    // parent folder is managed. Never fails; a warning when anything was removed.
    std::optional<CaptureWarning> performAutoclean() const;
};

} // namespace tovik::automation
