/*
 * Declares the capability through which a window service reports what became of a pinned mutation.
 * The non-virtual result methods of WindowManagementServiceProtocol look for it on the conformer's
 * dynamic type. Inheritance is virtual so that a class offering several capabilities still has a
 * single protocol base.
 */
#pragma once

#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/WindowManagementServiceProtocol.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionOutcome.hpp"

namespace tovik::automation {

// A window service whose pinned mutations report their canonical outcome (absent when it cannot
// say).
class WindowManagementActionOutcomeProviding : public virtual WindowManagementServiceProtocol {
public:
    // Takes no foreground-fallback choice, unlike the pinned closeWindow of the base, so a caller
    // cannot state one through this form.
    virtual std::optional<DesktopActionOutcome> closeWindowWithOutcome(const WindowTarget& target,
                                                                       const WindowMutationIdentity& expectedIdentity) = 0;
    virtual std::optional<DesktopActionOutcome>
    minimizeWindowWithOutcome(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity) = 0;
    // Pure here, though the base gives restoreWindow a default body, so a conformer has to write
    // it.
    virtual std::optional<DesktopActionOutcome>
    restoreWindowWithOutcome(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity) = 0;
    virtual std::optional<DesktopActionOutcome>
    maximizeWindowWithOutcome(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity) = 0;
    virtual std::optional<DesktopActionOutcome> moveWindowWithOutcome(const WindowTarget& target,
                                                                      const WindowMutationIdentity& expectedIdentity,
                                                                      platform::Point to) = 0;
    virtual std::optional<DesktopActionOutcome> resizeWindowWithOutcome(const WindowTarget& target,
                                                                        const WindowMutationIdentity& expectedIdentity,
                                                                        platform::Size to) = 0;
    // Takes origin and size together in one rectangle, so one outcome covers both changes.
    virtual std::optional<DesktopActionOutcome>
    setWindowBoundsWithOutcome(const WindowTarget& target, const WindowMutationIdentity& expectedIdentity,
                               platform::Rect bounds) = 0;
};

} // namespace tovik::automation
