#pragma once

#include <memory>

#include "TovikAutomationKit/ElementDetection/AXObservationWorkerPool.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionClock.hpp"

namespace tovik::automation {

// The clock on which a detached accessibility read times out, and the worker lanes it runs on,
// when its caller names neither: the continuous clock and the process-wide pool. Read at every
// call, from any thread. A test binds a pair of its own for a scope
// (`testing::HeldDetachedReads`), so that the reads of the product it drives time out on a clock
// it holds instead of on the machine's; a host on a simulated scene may bind a standing clock
// for its life.
class DetachedReadDefaults {
public:
    DetachedReadDefaults() = delete;

    struct Binding {
        std::shared_ptr<const ElementDetectionClock> clock;
        AXObservationWorkerPool* pool = nullptr;
    };

    static std::shared_ptr<const ElementDetectionClock> clock();
    static AXObservationWorkerPool& pool();

    // A clock that is, at every reading and every sleep, the bound clock of that moment: for the
    // process-wide workers, which are made once and outlive any binding. Never destroyed.
    static const std::shared_ptr<const ElementDetectionClock>& following();

    // A clock that stands still, a day ahead of the continuous clock as it was when made, so that
    // a deadline counted on it lies ahead of the continuous clock as well and passes on neither;
    // only a cancellation ends a sleep on it.
    static std::shared_ptr<const ElementDetectionClock> standing();

    // Makes `binding` (both members present, the clock not `following()`) the defaults and
    // answers the pair it replaced. The pool must stay alive until another binding has replaced
    // it.
    static Binding exchange(Binding binding);
};

} // namespace tovik::automation
