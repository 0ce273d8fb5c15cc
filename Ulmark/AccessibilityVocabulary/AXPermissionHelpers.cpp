#include "Ulmark/AccessibilityVocabulary/AXPermissionHelpers.hpp"

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/MainQueue.hpp"
#include "Platform/Core/Concurrency/Timer.hpp"
#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Precondition.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"

namespace ulmark::AXPermissionHelpers {

namespace {

// Shared by the watch's start-up, its ticks and its termination.
struct PermissionChangeTimerBox {
    std::mutex lock;
    std::optional<platform::Timer> timer; // guarded by `lock`
    std::optional<bool> lastState;        // main domain only
    bool terminatedFlag = false;          // guarded by `lock`
    std::function<void(bool)> consumer;

    bool isTerminated() {
        const std::lock_guard guard(lock);
        return terminatedFlag;
    }

    // Keeps the timer unless the watch has ended meanwhile.
    bool installTimerIfActive(platform::Timer& made) {
        const std::lock_guard guard(lock);
        if (terminatedFlag)
            return false;
        timer = std::move(made);
        return true;
    }
};

void onMain(std::function<void()> work) {
    if (platform::MainActor::isCurrent()) {
        work();
        return;
    }
    platform::MainQueue::shared().async([work = std::move(work)] {
        PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "permission watch work runs in the main domain");
        work();
    });
}

void tick(const std::weak_ptr<PermissionChangeTimerBox>& weak) {
    PLATFORM_PRECONDITION(platform::MainActor::isCurrent(), "permission checks run in the main domain");
    const auto box = weak.lock();
    // A tick already queued when the watch ended has nobody left to tell.
    if (!box || box->isTerminated())
        return;
    const bool trusted = hasAccessibilityPermissions();
    if (box->lastState == trusted)
        return;
    box->lastState = trusted;
    box->consumer(trusted);
}

} // namespace

bool hasAccessibilityPermissions() { return platform::ax::backend()->isProcessTrusted(); }

bool askForAccessibilityIfNeeded() { return platform::ax::backend()->isProcessTrustedWithOptions(true); }

bool isSandboxed() { return platform::env::get("APP_SANDBOX_CONTAINER_ID").has_value(); }

bool requestPermissions() {
    if (platform::MainActor::isCurrent())
        return askForAccessibilityIfNeeded();
    return platform::MainActor::run([] { return askForAccessibilityIfNeeded(); });
}

PermissionChangeStream permissionChanges(double interval, std::function<void(bool)> consumer,
                                         std::function<void()> beforeTimerInstall,
                                         std::function<void()> onTimerScheduled) {
    PLATFORM_PRECONDITION(interval > 0, "a permission watch polls at a positive interval");
    const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(interval));
    auto box = std::make_shared<PermissionChangeTimerBox>();
    box->consumer = std::move(consumer);

    onMain([box, period, before = std::move(beforeTimerInstall), scheduled = std::move(onTimerScheduled)] {
        if (box->isTerminated())
            return;
        const bool trusted = hasAccessibilityPermissions();
        box->lastState = trusted;
        box->consumer(trusted);
        const std::weak_ptr<PermissionChangeTimerBox> weak = box;
        auto timer = platform::Timer::repeating(platform::MainQueue::shared(), std::max(period, std::chrono::nanoseconds(1)),
                                                [weak] { tick(weak); });
        if (before)
            before();
        if (box->installTimerIfActive(timer)) {
            if (scheduled)
                scheduled();
        } else {
            timer.cancel();
        }
    });

    return PermissionChangeStream([box] {
        {
            const std::lock_guard guard(box->lock);
            box->terminatedFlag = true;
        }
        onMain([box] {
            std::optional<platform::Timer> timer;
            {
                const std::lock_guard guard(box->lock);
                timer.swap(box->timer);
            }
            if (timer)
                timer->cancel();
        });
    });
}

} // namespace ulmark::AXPermissionHelpers
