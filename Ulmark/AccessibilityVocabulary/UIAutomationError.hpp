#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace ulmark {

// Failures of the accessibility input functions (keys, hot keys, events, scrolling).
class UIAutomationError : public platform::Error {
public:
    struct ElementNotActionable {
        double timeout;  // seconds
        bool operator==(const ElementNotActionable&) const = default;
    };
    struct UnsupportedKey {
        std::string key;
        bool operator==(const UnsupportedKey&) const = default;
    };
    struct InvalidHotkey {
        std::string hotkey;
        bool operator==(const InvalidHotkey&) const = default;
    };
    struct FailedToCreateEvent {
        bool operator==(const FailedToCreateEvent&) const = default;
    };
    struct ElementNotEnabled {
        bool operator==(const ElementNotEnabled&) const = default;
    };
    struct InvalidScrollAmount {
        bool operator==(const InvalidScrollAmount&) const = default;
    };
    struct MissingFrame {
        bool operator==(const MissingFrame&) const = default;
    };
    // The element's input stopped because what lies where it would land is no longer the
    // element: `found` names what is there, `sent` counts the events that went out before.
    struct InputTargetLost {
        std::string found;
        std::int64_t sent = 0;
        bool operator==(const InputTargetLost&) const = default;
    };

    static UIAutomationError elementNotActionable(double timeout) {
        return UIAutomationError(ElementNotActionable{timeout});
    }
    static UIAutomationError unsupportedKey(std::string key) { return UIAutomationError(UnsupportedKey{std::move(key)}); }
    static UIAutomationError invalidHotkey(std::string hotkey) {
        return UIAutomationError(InvalidHotkey{std::move(hotkey)});
    }
    static UIAutomationError failedToCreateEvent() { return UIAutomationError(FailedToCreateEvent{}); }
    static UIAutomationError elementNotEnabled() { return UIAutomationError(ElementNotEnabled{}); }
    static UIAutomationError invalidScrollAmount() { return UIAutomationError(InvalidScrollAmount{}); }
    static UIAutomationError missingFrame() { return UIAutomationError(MissingFrame{}); }
    static UIAutomationError inputTargetLost(std::string found, std::int64_t sent) {
        return UIAutomationError(InputTargetLost{std::move(found), sent});
    }

    // Always present.
    std::optional<std::string> errorDescription() const override;
    // The case's position in declaration order.
    std::int64_t code() const override;

    PLATFORM_PAYLOAD_ACCESSORS(UIAutomationError, ElementNotActionable, UnsupportedKey, InvalidHotkey,
                               FailedToCreateEvent, ElementNotEnabled, InvalidScrollAmount, MissingFrame,
                               InputTargetLost)
};

} // namespace ulmark
