#pragma once

#include <utility>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "TovikAutomationKit/AccessibilityReading/ApplicationReadLane.hpp"

namespace tovik::automation {

// The dispatch gate of the input work running on an application's read lane, seen by the drivers
// that work calls: each input they make (an event posted, a value written, a press) first passes
// the gate, so that work its caller stopped waiting for sends nothing more, and the caller knows
// whether anything went out. Outside such work every input passes.
class InputDispatchAdmission {
public:
    InputDispatchAdmission() = delete;

    using Gate = ApplicationReadLane::DispatchGate;

    // Runs `work` with `gate` bound for the inputs it makes; the gate outlives the call.
    template <typename F> static decltype(auto) through(Gate& gate, F&& work) {
        return current().withValue(&gate, std::forward<F>(work));
    }

    // Immediately before an input: refused with CancellationError, nothing sent, once the bound
    // gate has closed.
    static void admit() {
        if (Gate* const gate = current().get())
            gate->pass();
    }

private:
    static const platform::TaskLocal<Gate*>& current() {
        static const auto* gate = new platform::TaskLocal<Gate*>(nullptr); // never destroyed
        return *gate;
    }
};

} // namespace tovik::automation
