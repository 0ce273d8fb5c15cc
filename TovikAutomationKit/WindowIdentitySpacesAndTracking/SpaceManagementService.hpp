#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/AutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceInfo.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SpaceWindowMutationDispatcher.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::automation {

// The system's access to the window server's Spaces and window levels. Bound to the main
// domain; every call asks the window server again (no cache).
class SpaceManagementService {
public:
    // The wait after a Space switch; it suspends and throws only when the task is cancelled.
    using Sleeper = std::function<void(std::chrono::nanoseconds)>;
    static constexpr std::chrono::milliseconds switchSettle{300};

    // Starts connecting the feedback client on the main queue without waiting for it.
    explicit SpaceManagementService(std::shared_ptr<AutomationFeedbackClient> feedbackClient,
                                    Sleeper sleeper = defaultSleeper());

    // Every Space in the window server's order, `displayID` absent.
    std::vector<SpaceInfo> getAllSpaces();
    // Each display's Spaces by display number; displays without a usable Space are left out.
    std::map<std::uint32_t, std::vector<SpaceInfo>> getAllSpacesByDisplay();
    // The active Space; none without a connection or an active Space.
    std::optional<SpaceInfo> getCurrentSpace();

    // The window's Spaces in the window server's order, `displayID` absent; empty without a
    // connection or when the window server answers nothing.
    std::vector<SpaceInfo> getSpacesForWindow(std::uint32_t windowID);
    // The window's level; none without a connection or when the read fails.
    std::optional<std::int32_t> getWindowLevel(std::uint32_t windowID);

    // Switches to the Space; the active Space is not read back after the settle.
    DesktopActionResult<> switchToSpaceResult(std::uint64_t spaceID);
    void switchToSpace(std::uint64_t spaceID);
    // Switches to the window's first Space unless that one is active; throws
    // `SpaceError.windowNotInAnySpace` for a window in no Space.
    void switchToWindowSpace(std::uint32_t windowID);
    // Removes the window from all its Spaces, then adds it to the target: nothing is checked or
    // read back.
    void moveWindowToSpace(std::uint32_t windowID, std::uint64_t spaceID);
    void moveWindowToCurrentSpace(std::uint32_t windowID);

    // The outcome-bearing forms, pinned to one exact window (additive first, proven throughout).
    UIAutomationActionResult<> moveWindowToSpaceResult(std::uint32_t windowID,
                                                       const WindowMutationIdentity& expectedIdentity,
                                                       std::uint64_t spaceID);
    UIAutomationActionResult<> moveWindowToCurrentSpaceResult(std::uint32_t windowID,
                                                              const WindowMutationIdentity& expectedIdentity);
    UIAutomationActionResult<> switchToWindowSpaceResult(std::uint32_t windowID,
                                                         const WindowMutationIdentity& expectedIdentity);

    const std::shared_ptr<AutomationFeedbackClient>& feedbackClient() const { return feedbackClient_; }

    // The id of one Space entry the window server answers: a number, or a dictionary holding it
    // under "ManagedSpaceID", "id64" or "id".
    static std::optional<std::uint64_t> spaceID(const platform::Value& entry);

private:
    // Obtained on first use and kept, 0 (none) included: a failed attempt is never retried.
    std::uint32_t connection();
    // The Spaces named by an array of entries (a bare id, or a dictionary holding it), in order;
    // entries without a usable id are skipped.
    std::vector<SpaceInfo> readSpaces(std::uint32_t connection, const platform::Value& entries);
    static Sleeper defaultSleeper();
    // The dispatcher operations shared by the move and the switch.
    bool spaceExists(std::uint64_t spaceID);
    static bool validatePinnedIdentity(const WindowMutationIdentity& identity);
    std::vector<std::uint64_t> currentSpaceIDs(std::uint32_t windowID);

    std::shared_ptr<AutomationFeedbackClient> feedbackClient_;
    Sleeper sleeper_;
    std::optional<std::uint32_t> connection_;
};

} // namespace tovik::automation
