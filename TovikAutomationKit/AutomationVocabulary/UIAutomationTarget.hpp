#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowKeyboardTarget.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementIdentity.hpp"

namespace tovik::automation {

class UIAutomationServiceProtocol;

// Where the input of a desktop mutation goes: one process (pinned to a generation or not), one
// exact window of a process generation, or whatever holds the foreground. The pinned forms are
// receipts: built only through checking constructors (which throw `TovikError`) and compared
// field by field. Decoded values are taken as they come; code that needs the guarantees rebuilds
// them through the constructors or narrows through `refined`.
class UIAutomationTarget {
public:
    class Process {
    public:
        // Refuses an identity that names another process id.
        Process(std::int32_t processIdentifier, std::optional<ApplicationProcessIdentity> identity);

        std::int32_t processIdentifier() const { return processIdentifier_; }
        // Absent: the pid in whatever generation currently holds it.
        const std::optional<ApplicationProcessIdentity>& identity() const { return identity_; }

        friend bool operator==(const Process&, const Process&) = default;

        static constexpr std::string_view typeName = "Process";
        void encode(platform::json::Encoder& encoder) const;
        static Process decode(const platform::json::Decoder& decoder);

    private:
        struct Unchecked {};
        Process(Unchecked, std::int32_t processIdentifier, std::optional<ApplicationProcessIdentity> identity)
            : processIdentifier_(processIdentifier), identity_(identity) {}

        std::int32_t processIdentifier_;
        std::optional<ApplicationProcessIdentity> identity_;
    };

    class ExactWindow {
    public:
        // What is wrong with a focused-element receipt for a window; the callers word it.
        enum class FocusedElementFault { foreignWindow, missingRole, emptyFrame, outsideWindow };

        // Captured bounds, when present, must equal `bounds`; a focused element must belong to
        // the window, carry a role, have a frame and lie (by its centre) inside `bounds`.
        ExactWindow(WindowMutationIdentity identity, platform::Rect bounds,
                    std::optional<FocusedElementIdentity> focusedElement);
        // The same after checking that the ids the caller names are the identity's.
        ExactWindow(std::int32_t processIdentifier, std::int64_t windowID, WindowMutationIdentity identity,
                    platform::Rect bounds, std::optional<FocusedElementIdentity> focusedElement);
        // From a listed window, which must carry its process-generation receipt.
        ExactWindow(const ServiceWindowInfo& window, std::optional<FocusedElementIdentity> focusedElement);

        const WindowMutationIdentity& identity() const { return identity_; }
        // In global screen points, as the caller observed them.
        const platform::Rect& bounds() const { return bounds_; }
        const std::optional<FocusedElementIdentity>& focusedElement() const { return focusedElement_; }

        // The keyboard target pinned to the focused element; nothing when focus is not pinned.
        std::optional<ExactWindowKeyboardTarget> keyboardTarget() const;

        // The first check a focused element fails for the window `identity` seen at `bounds`.
        static std::optional<FocusedElementFault> focusedElementFault(const WindowMutationIdentity& identity,
                                                                      const platform::Rect& bounds,
                                                                      const FocusedElementIdentity& element);

        // Same stable receipt (the minimized state is left out), same bounds, same focused
        // element.
        friend bool operator==(const ExactWindow& a, const ExactWindow& b);

        static constexpr std::string_view typeName = "ExactWindow";
        void encode(platform::json::Encoder& encoder) const;
        static ExactWindow decode(const platform::json::Decoder& decoder);

    private:
        struct Unchecked {};
        ExactWindow(Unchecked, WindowMutationIdentity identity, platform::Rect bounds,
                    std::optional<FocusedElementIdentity> focusedElement)
            : identity_(std::move(identity)), bounds_(bounds), focusedElement_(std::move(focusedElement)) {}

        WindowMutationIdentity identity_;
        platform::Rect bounds_;
        std::optional<FocusedElementIdentity> focusedElement_;
    };

    struct Foreground {
        friend bool operator==(const Foreground&, const Foreground&) = default;
    };

    static UIAutomationTarget process(Process value) { return UIAutomationTarget(std::move(value)); }
    static UIAutomationTarget exactWindow(ExactWindow value) { return UIAutomationTarget(std::move(value)); }
    static UIAutomationTarget foreground() { return UIAutomationTarget(Foreground{}); }

    // The process input goes to (a window's owner); nothing for the foreground.
    std::optional<std::int32_t> processIdentifier() const;
    // The pinned generation; nothing for an unpinned process and for the foreground.
    std::optional<ApplicationProcessIdentity> processIdentity() const;
    std::optional<ExactWindow> exactWindow() const;

    // Narrows to `exact` when both name the same process generation (and, from a window, the
    // same window); the result is always `exact`.
    UIAutomationTarget refined(const ExactWindow& exact) const;
    // Keyboard input that must not activate the application: the window, when the process is
    // pinned to the window's owner generation.
    static UIAutomationTarget backgroundKeyboard(const Process& process, const ExactWindow& exactWindow);
    // The one window of the process's generation that may receive keys, or the process itself
    // when there is none.
    static UIAutomationTarget backgroundKeyboard(const Process& process,
                                                 const std::vector<ExactWindow>& eligibleWindows,
                                                 bool requiresExplicitExactWindow);
    // The same exact window with its keyboard focus pinned to `element`.
    UIAutomationTarget pinningFocusedElement(const FocusedElementIdentity& element) const;
    // An exact window with the element that holds keyboard focus in it now, read through the
    // facade and proven to belong to that window (+PinnedFocus.cpp); other targets unchanged.
    // Throws TovikError::invalidInput on "target"; focus that is elsewhere gets the background
    // keystroke guidance, malformed focus information only its description. Main domain.
    UIAutomationTarget pinningCurrentFocusedElement(UIAutomationServiceProtocol& using_) const;

    PLATFORM_PAYLOAD_ACCESSORS(UIAutomationTarget, Process, ExactWindow, Foreground)
};

} // namespace tovik::automation
