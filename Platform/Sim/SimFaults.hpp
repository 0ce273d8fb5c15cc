#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/PayloadEnum.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/Value.hpp"

// How simulated applications answer accessibility requests badly or late. Each fault changes
// what the one model answers or when it applies a change; none keeps a second copy of the state.

namespace platform::sim {

// What a hang of a process holds up: every message to it (accessibility and the reads of its
// running-application properties), or accessibility alone.
enum class HangScope : std::uint8_t { wholeProcess, accessibility };

// How a multiple-attribute read of an application goes wrong when the request names the
// attribute the fault is keyed by: the whole request's code, and which values come back
// (none, all of them, or all but the last).
struct BatchFault {
    enum class Values : std::uint8_t { none, all, oneShort };
    std::int32_t code = 0;
    Values values = Values::none;
    friend bool operator==(const BatchFault&, const BatchFault&) = default;
};

// How reading one attribute of one element goes wrong. A single read answers an error with
// its code and no value, and a multiple-attribute read puts an error box with that code in the
// attribute's slot; an error box is the value both reads answer with success (a box whose code
// cannot be read, when `readable` is false).
struct AttributeFault {
    enum class Kind : std::uint8_t { error, errorBox };
    Kind kind = Kind::error;
    std::int32_t code = 0;
    bool readable = true;
    static AttributeFault error(std::int32_t code) { return {Kind::error, code, true}; }
    static AttributeFault errorBox(std::int32_t code) { return {Kind::errorBox, code, true}; }
    static AttributeFault unreadableErrorBox() { return {Kind::errorBox, 0, false}; }
    friend bool operator==(const AttributeFault&, const AttributeFault&) = default;
};

// How a write of one attribute, or one action, of an element goes: the code the call answers
// and when the application applies it (at once, after a delay, or never). The delay runs from
// the moment the application gets to the request.
struct ChangeFault {
    std::int32_t code = 0;
    std::optional<std::chrono::nanoseconds> landsAfter = std::chrono::nanoseconds::zero(); // none: never
    friend bool operator==(const ChangeFault&, const ChangeFault&) = default;
};

// What an application stores when a write of an attribute is accepted: the number within a
// range, the number rounded to a multiple of a step, nothing at all, or a value of its own
// (a selection write that keeps another range, for instance).
class StoreRule {
public:
    struct Clamp {
        double minimum = 0;
        double maximum = 0;
        friend bool operator==(const Clamp&, const Clamp&) = default;
    };
    struct Round {
        double step = 1;
        friend bool operator==(const Round&, const Round&) = default;
    };
    struct Ignore {
        friend bool operator==(const Ignore&, const Ignore&) = default;
    };
    struct Replace {
        Value value;
        friend bool operator==(const Replace&, const Replace&) = default;
    };
    static StoreRule clamp(double minimum, double maximum) { return StoreRule(Clamp{minimum, maximum}); }
    static StoreRule round(double step) { return StoreRule(Round{step}); }
    static StoreRule ignore() { return StoreRule(Ignore{}); }
    static StoreRule replace(Value value) { return StoreRule(Replace{std::move(value)}); }
    PLATFORM_PAYLOAD_ACCESSORS(StoreRule, Clamp, Round, Ignore, Replace)
};

// The faults and behaviours of one element (a window's apply to its window element).
struct ElementFaults {
    std::map<std::string, AttributeFault> attributes;
    std::map<std::string, ChangeFault> writes;
    std::map<std::string, ChangeFault> actions;
    std::map<std::string, StoreRule> stores;
    // After an accepted write lands, reads of the attribute go on answering what it held before
    // for this long.
    std::map<std::string, std::chrono::nanoseconds> readLags;
    // What the element-to-window call answers: an error code, or 0 for success with window 0.
    std::optional<std::int32_t> windowNumber;
    // The error code the copy of its action names answers.
    std::optional<std::int32_t> actionNames;
    friend bool operator==(const ElementFaults&, const ElementFaults&) = default;
};

// The faults of one application (its application element included).
struct ApplicationFaults {
    HangScope hangScope = HangScope::wholeProcess;
    std::map<std::string, BatchFault> batches; // keyed by an attribute the request names
    std::map<std::string, AttributeFault> attributes;
    // What hit tests answer: an error code, or 0 for success without an element.
    std::optional<std::int32_t> hitTest;
    // Further elements its "AXWindows" lists after its own windows (another process's window).
    std::vector<ax::ElementRef> additionalWindows;
    std::map<std::string, ChangeFault> applicationActions; // of its application element
};

} // namespace platform::sim
