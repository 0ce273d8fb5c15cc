#pragma once

#include <map>
#include <memory>
#include <mutex>

#include "Platform/Core/Concurrency/SerialQueue.hpp"
#include "Platform/Core/Concurrency/Timer.hpp"
#include "Platform/Desktop/ScreenCaptureKitBackend.hpp"
#include "Platform/Sim/Desktop.hpp"

namespace platform::sim {

struct DesktopModel;

// The screen-capture framework of the simulated desktop, answered from its one model. Every call
// returns at once; completions run on a queue of its own (at once, after a delay, or never, as the
// faults say) outside every lock. Without the screen-recording grant content queries and
// screenshots fail with -3801 and lookups find nothing. `shutdown` (the desktop's teardown) fails
// every call still pending, so no caller is left waiting; it never throws, memory or no memory.
class SimScreenCaptureKit final : public sck::Backend, public std::enable_shared_from_this<SimScreenCaptureKit> {
public:
    explicit SimScreenCaptureKit(std::weak_ptr<DesktopModel> model);
    ~SimScreenCaptureKit() override;

    void setFaults(Desktop::ScreenCaptureKitFaults faults);
    Desktop::ScreenCaptureKitCalls calls() const;
    // Runs the calls held by `Completion::never` (those without a timer); answers their count.
    std::int64_t completeHeld();
    void shutdown();

    void getCurrentShareableContent(ContentHandler completionHandler) override;
    void getShareableContent(bool excludingDesktopWindows, bool onScreenWindowsOnly,
                             ContentHandler completionHandler) override;
    bool hasPrivateWindowLookup() override;
    void fetchWindowForWindowID(std::uint32_t windowID, WindowHandler completionHandler) override;
    sck::SCContentFilter makeDisplayFilter(const sck::SCDisplay& display,
                                           std::vector<std::uint32_t> excludingWindows) override;
    sck::SCContentFilter makeDesktopIndependentWindowFilter(const sck::SCWindow& window) override;
    void captureImage(const sck::SCContentFilter& contentFilter, const sck::SCStreamConfiguration& configuration,
                      ImageHandler completionHandler) override;

private:
    struct Pending {
        std::function<void()> complete;
        std::function<void(std::exception_ptr)> fail;
    };
    // Starts a call: `complete` runs when the faults say, `fail` instead at teardown.
    void dispatch(std::function<void()> complete, std::function<void(std::exception_ptr)> fail);
    void run(std::uint64_t id);
    void finished();
    template <typename Handler>
    std::shared_ptr<Handler> counted(Handler handler);
    // The error this call fails with (denial, a missing grant), if any; consumes a one-time denial.
    std::exception_ptr refusal(bool contentQuery);
    std::optional<sck::SCShareableContent> content(bool excludingDesktopWindows, bool onScreenWindowsOnly);

    std::weak_ptr<DesktopModel> model_;
    // What every call still pending at teardown fails with, made beforehand so that the teardown
    // needs no memory for it.
    const std::exception_ptr stopped_;
    mutable std::mutex mutex_;
    Desktop::ScreenCaptureKitFaults faults_;
    Desktop::ScreenCaptureKitCalls calls_;
    bool stopping_ = false;
    std::uint64_t nextID_ = 1;
    std::map<std::uint64_t, Pending> pending_;
    std::map<std::uint64_t, Timer> timers_;
    SerialQueue queue_{"platform.sim.ScreenCaptureKit"};
};

} // namespace platform::sim
