#pragma once

#include <chrono>
#include <cstdint>
#include <thread>
#include <type_traits>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataCoordinator.hpp"

namespace tovik::automation::testing {

// Lets application `pid` answer again and waits until the metadata read it left behind has
// ended: the process-wide pool refuses a new read of it until then, and admits one after. So the
// read ends before the desktop it reads goes away, and the next case finds the pool as it was.
inline void releaseAndOutwaitItsMetadataRead(platform::sim::Desktop& desktop, std::int32_t pid) {
    desktop.setHung(pid, false);
    while (!DetachedApplicationMetadataCoordinator::answered(pid))
        std::this_thread::yield();
}

// What `call`, run on a task of its own, ends with once application `pid` has stopped answering
// and the read-budget clock has passed every bound. While the call waits on the application, the
// main actor is shown to answer other work. Then the hang is released and the metadata read it
// left behind is waited out.
template <typename F, typename R = std::invoke_result_t<F&>>
R endedWhileItsMetadataReadHangs(platform::sim::Desktop& desktop, std::int32_t pid, F call) {
    desktop.setHung(pid, true);
    const platform::ScopeExit release([&] { releaseAndOutwaitItsMetadataRead(desktop, pid); });
    auto run = platform::Task<R>::detached(call);
    desktop.waitUntilBlocked(pid, 1);
    EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7) << "the main actor answers while the call waits";
    EXPECT_FALSE(run.isFinished());
    desktop.readBudgetClock()->advance(std::chrono::hours(1));
    return run.value();
}

} // namespace tovik::automation::testing
