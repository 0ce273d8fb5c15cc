#pragma once

#include <cstdint>
#include <thread>

#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedApplicationMetadataCoordinator.hpp"

namespace tovik::automation::testing {

// Lets application `pid` answer again and waits until the metadata read it left behind has
// ended: the process-wide pool refuses a new read of it until then, and admits one after. So the
// read ends before the desktop it reads goes away, and the next case finds the pool as it was.
inline void releaseAndOutwaitItsMetadataRead(platform::sim::Desktop& desktop, std::int32_t pid) {
    desktop.setHung(pid, false);
    while (!DetachedApplicationMetadataCoordinator::answered(pid))
        std::this_thread::yield();
}

} // namespace tovik::automation::testing
