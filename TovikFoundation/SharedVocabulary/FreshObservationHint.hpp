#pragma once

#include <string>
#include <string_view>

namespace tovik {

// What a refusal tells the agent to do when the snapshot it named no longer holds, or the
// application it named is no longer the one listed: only an inspection makes a snapshot (the
// agent's tool desktop_inspect runs the client's `inspect`), only a listing names an application's
// current generation (`apps`). Every message that sends the agent back to look names it the same
// way.
struct FreshObservationHint {
    // The hint of a change refused on a snapshot that no longer holds: nothing was sent, so the
    // same change may be asked again on a new snapshot.
    static constexpr std::string_view retry =
        "Inspect the window again with desktop_inspect and retry with its new snapshot ID.";
    // The sentence that closes the description of a stale snapshot.
    static constexpr std::string_view refresh =
        "Inspect the window again with desktop_inspect for a fresh snapshot.";
    // The hint of a request refused because its application quit or was restarted since it was
    // listed: the client's `apps` gives the current target.
    static std::string applicationsChanged() {
        return std::string(listApplicationsAgain) + " and retry with the target it gives.";
    }
    // The same for an input made on a window's inspection, which needs a new inspection as well:
    // `toDo` is what the input was to do to the application ("click", "send the key to") and
    // `redo` how it is asked again on that inspection ("click on", "send it on").
    static std::string applicationsChangedForInput(std::string_view toDo, std::string_view redo) {
        return std::string(listApplicationsAgain) + ", inspect a window of the one to " + std::string(toDo) +
               ", and " + std::string(redo) + " that inspection.";
    }
    // The hint of a request whose effect on which generation runs is unknown: the listing shows it.
    static std::string applicationsUncertain() {
        return std::string(listApplicationsAgain) + " to see which generation runs before retrying.";
    }
    // The hint of a window request refused because its window is no longer the one listed: the
    // client's `windows` gives the current target.
    static std::string windowsChanged() {
        return std::string(listWindowsAgain) + " and retry with the target it gives.";
    }
    // The hint of a window request whose effect is unknown: the listing shows what it did
    // (`seen`, "whether it closed").
    static std::string windowsUncertain(std::string_view seen) {
        return std::string(listWindowsAgain) + " to see " + std::string(seen) + " before retrying.";
    }

private:
    static constexpr std::string_view listApplicationsAgain = "List the running applications again (`apps`)";
    static constexpr std::string_view listWindowsAgain = "List the application's windows again (`windows`)";
};

} // namespace tovik
