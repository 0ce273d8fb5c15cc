#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Desktop/AXElementRef.hpp"
#include "Platform/Desktop/InputGate.hpp"

namespace tovik::automation {

// Who a key posted to the whole system reaches: the frontmost application, at its focused
// element. A foreground run names the receiver it aims at before its first key and proves,
// before each key, that the key would still reach it: a window of another application that came
// to the front, a new process under the pid, or a focus that left the field meant ends the run
// before that key. A value type; its reads are made where `reach` is called.
class ForegroundKeyboardReceiver {
public:
    using ProcessStartIdentityProvider = std::function<std::optional<std::uint64_t>(std::int32_t)>;

    // What a key sent now would reach.
    struct Reach {
        enum class Kind : std::uint8_t {
            receiver,         // the receiver aimed at
            noFrontmost,      // no application is frontmost
            otherApplication, // another application is frontmost
            otherGeneration,  // the pid names a new process
            noFocus,          // the receiver holds no keyboard focus
            outsideField,     // its focus is not the field meant
        };
        Kind kind = Kind::receiver;
        // The frontmost application's pid where one is.
        std::int32_t frontmostProcessIdentifier = 0;
    };

    std::int32_t processIdentifier = 0;
    std::optional<std::uint64_t> processStartIdentity;
    // A named field: the focus must be this element or lie inside it.
    std::optional<platform::ax::ElementRef> field;
    // Else a point the focused element must hold: where the field was clicked to focus it.
    std::optional<platform::Point> fieldPoint;

    // The frontmost application now, as the receiver of the keys to come; nothing when no
    // application is frontmost. Asks the workspace and the process table only.
    static std::optional<ForegroundKeyboardReceiver> frontmost(const ProcessStartIdentityProvider& startOf);

    // What a key sent now would reach. The focus is the receiver's to answer: this reads it
    // where it is called, which is the receiver's lane for a caller holding the main actor.
    Reach reach(const ProcessStartIdentityProvider& startOf) const;

    // Nothing for a key that reaches the receiver, else who took it, in words ("Viewer (PID 42)
    // is frontmost."). The name is the application's own when its metadata answers in time.
    static std::optional<std::string> describe(const Reach& reach, std::int32_t receiverProcessIdentifier);

    // The proof, for the gate of keys posted to the whole system, that each still reaches the
    // application of `receiver`, frontmost in its generation; no receiver, no key goes out. It
    // asks the workspace and the process table only, so it may run on any lane: whoever makes
    // the gate has proven the receiver's focus itself right before. The receiver is the one that
    // proof was about, never whatever is frontmost when the gate is made: an application that
    // came to the front after that proof would otherwise be taken for it.
    static platform::cg::InputGate::Proof frontmostStays(std::optional<ForegroundKeyboardReceiver> receiver,
                                                         const ProcessStartIdentityProvider& startOf);
};

} // namespace tovik::automation
