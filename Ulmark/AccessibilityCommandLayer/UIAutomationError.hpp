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

    // Always present.
    std::optional<std::string> errorDescription() const override;
    // The case's position in declaration order.
    std::int64_t code() const override;

    PLATFORM_PAYLOAD_ACCESSORS(UIAutomationError, ElementNotActionable, UnsupportedKey, InvalidHotkey,
                               FailedToCreateEvent, ElementNotEnabled, InvalidScrollAmount, MissingFrame)
};

} // namespace ulmark
