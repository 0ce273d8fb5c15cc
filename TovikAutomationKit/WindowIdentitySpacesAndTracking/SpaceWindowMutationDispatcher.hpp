#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionResult.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// Moves one exact window between Spaces, or switches to its Space, through window-server
// operations the caller hands in. Nothing irreversible happens while the target is in doubt:
// the identity and the memberships are proven before the first dispatch, after each one and at
// each boundary, a move is additive first (an interrupted move leaves the window in more
// Spaces, never in none), and a failure after a dispatch never claims that nothing happened.
class SpaceWindowMutationDispatcher {
public:
    SpaceWindowMutationDispatcher() = delete;

    struct Backend {
        std::function<bool(std::uint64_t)> spaceExists;
        std::function<bool(const WindowMutationIdentity&)> validateIdentity;
        std::function<std::vector<std::uint64_t>()> currentSpaceIDs;
        std::function<void(const std::vector<std::uint64_t>&)> removeFromSpaces;
        std::function<void(std::uint64_t)> addToSpace;
    };

    struct SwitchBackend {
        std::function<bool(std::uint64_t)> spaceExists;
        std::function<bool(const WindowMutationIdentity&)> validateIdentity;
        std::function<std::vector<std::uint64_t>()> currentSpaceIDs;
        std::function<std::uint64_t()> activeSpaceID;
        std::function<void(std::uint64_t)> setCurrentSpace;
        // May suspend; throws only when the task is cancelled.
        std::function<void()> settle;
    };

    // Throws `DesktopActionFailure` or, before anything was dispatched, `CancellationError`.
    static UIAutomationActionResult<> moveWindow(std::uint32_t windowID,
                                                 const WindowMutationIdentity& expectedIdentity,
                                                 std::uint64_t targetSpaceID, const Backend& backend);
    static UIAutomationActionResult<> switchToWindowSpace(std::uint32_t windowID,
                                                          const WindowMutationIdentity& expectedIdentity,
                                                          const SwitchBackend& backend);

private:
    struct ExactTarget {
        DesktopTargetIdentity identity;
        DesktopActionTargetReceipt receipt;
    };
    static ExactTarget exactTarget(std::uint32_t windowID, const WindowMutationIdentity& expectedIdentity);
    static DesktopActionFailure postDispatchIdentityFailure(const std::string& operation,
                                                            std::int64_t unitCount,
                                                            const DesktopActionTargetReceipt& targetReceipt);
    static DesktopActionFailure
    failureBeforeDestructiveRemoval(const std::string& message, std::int64_t dispatchedUnitCount,
                                    const DesktopActionTargetReceipt& targetReceipt);
    static std::vector<std::uint64_t> uniqueSpaceIDs(const std::vector<std::uint64_t>& ids);
};

} // namespace tovik::automation
