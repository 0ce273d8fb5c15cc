#pragma once

#include <optional>
#include <string>

#include "Platform/Desktop/Value.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementValueReadback.hpp"

namespace tovik::automation {

// The text form in which a native element value is recorded, and the test that a recorded text
// belongs to a read-back value. Recorded texts are compared as texts, so every producer uses the
// platform's shortest round-trip texts (`platform::text::describe`).
struct NativeElementValuePresentation {
    // The native text form: a text as is; a Boolean, or a number equal to 1 or 0, as
    // "true"/"false"; a number that is a signed 64-bit integer (a whole real included) in
    // decimal; any other number by its shortest double text; anything else by the platform's
    // generic description.
    static std::optional<std::string> describe(const std::optional<platform::Value>& value);

    // True when `presentation` is a text some native value of `readback` is recorded as: its
    // canonical text, the native text of the number, "0.0"/"-0.0" for a zero double, or the
    // single-precision text of a double that is exactly a float. A non-finite double accepts
    // nothing.
    static bool accepts(const std::string& presentation, const ElementValueReadback& readback);

    // The text a read-back is recorded as when nothing else was recorded: "true"/"false",
    // decimal, the shortest round-trip text of a double (even a non-finite one), or the text.
    static std::string canonicalText(const ElementValueReadback& readback);
};

} // namespace tovik::automation
