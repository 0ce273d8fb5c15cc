/*
 * Stands in for the platform's workspace with data set by the test and callbacks made
 * synchronously. `FakeWorkspace` holds the application list, and each `FakeApplication` holds a
 * fixed description plus a process id and a launch flag that can change. Both pass handlers to a
 * `FakeRegistry`, which calls them on the thread that made the change. Mutexes are held just long
 * enough to copy or replace state, not while a handler runs or a latch is waited on, so handlers
 * may call back into these objects.
 */
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Desktop/WorkspaceRunningApplication.hpp"

// For tests: a workspace whose running applications are set by hand, for what the simulated
// desktop cannot show (process ids of 0 or less, a launch that finishes exactly when the test
// says so, a process id that changes, a read held inside the platform call).

namespace ulmark::testing {

// Keyed registrations of handlers; each is called on the thread that reports.
template <typename... Args> class FakeRegistry : public std::enable_shared_from_this<FakeRegistry<Args...>> {
public:
    // Stores the handler under a fresh token and returns an observation whose callback erases that
    // token again. The registry must be owned by a shared pointer, since `shared_from_this` throws
    // otherwise.
    std::shared_ptr<platform::workspace::Observation> add(std::function<void(Args...)> handler) {
        std::uint64_t token = 0;
        {
            std::lock_guard lock(mutex_);
            token = next_++;
            handlers_.emplace(token, std::move(handler));
        }
        // Held weakly, so an observation that outlives the registry does not keep it alive; its
        // callback then finds nothing to erase.
        std::weak_ptr<FakeRegistry> weak = this->shared_from_this();
        return std::make_shared<platform::workspace::CallbackObservation>([weak, token] {
            if (auto registry = weak.lock()) {
                std::lock_guard lock(registry->mutex_);
                registry->handlers_.erase(token);
            }
        });
    }
    void report(const Args&... args) {
        std::map<std::uint64_t, std::function<void(Args...)>> handlers;
        {
            std::lock_guard lock(mutex_);
            // Handlers run from this copy after the lock is released, so one may add or drop an
            // observation without deadlocking on the mutex. A handler erased during the report can
            // still be called once from the copy. Tokens grow, so handlers run in the order they
            // were added.
            handlers = handlers_;
        }
        for (auto& [token, handler] : handlers) handler(args...);
    }
    std::int64_t count() const {
        std::lock_guard lock(mutex_);
        return static_cast<std::int64_t>(handlers_.size());
    }

private:
    mutable std::mutex mutex_;
    std::uint64_t next_ = 0;
    std::map<std::uint64_t, std::function<void(Args...)>> handlers_;
};

// One application as the test describes it. What comes straight from the `Spec` stays fixed, and
// requests such as activating, hiding or terminating are refused with false and change nothing.
class FakeApplication final : public platform::workspace::RunningApplication {
public:
    struct Spec {
        std::int32_t pid = 0;
        std::optional<std::string> bundleIdentifier = {};
        std::optional<std::string> name = {};
        platform::workspace::ActivationPolicy activationPolicy = platform::workspace::ActivationPolicy::regular;
        bool active = false;
        bool hidden = false;
        bool finishedLaunching = true;
    };

    // `spec_` is declared before `pid_` and `finished_`, so it is already filled when they read
    // from it. The parameter itself has been moved from by then, so reordering these members would
    // break the start values.
    explicit FakeApplication(Spec spec)
        : spec_(std::move(spec)), pid_(spec_.pid), finished_(spec_.finishedLaunching),
          identity_(nextIdentity().fetch_add(1)) {}

    static std::shared_ptr<FakeApplication> make(Spec spec) { return std::make_shared<FakeApplication>(std::move(spec)); }

    std::int32_t processIdentifier() const override {
        // Counted before the gate, so a read that is still blocked already shows in
        // `processIdentifierReads`.
        pidReads_.fetch_add(1);
        std::shared_ptr<platform::Latch> gate;
        std::shared_ptr<platform::Latch> entered;
        {
            // The latches are copied out and waited on without the lock.
            // `releaseProcessIdentifierReads` needs the same mutex, so waiting under it would
            // block the release for good. The copies also keep the latches alive once the members
            // are replaced.
            std::lock_guard lock(mutex_);
            gate = pidGate_;
            entered = entered_;
        }
        if (gate) {
            if (entered->remaining() > 0) entered->countDown();
            gate->wait();
        }
        // Loaded after the wait, so a held read sees a late change: if the id goes from 10 to 20
        // before the release, the read returns 20.
        return pid_.load();
    }
    std::optional<std::string> bundleIdentifier() const override { return spec_.bundleIdentifier; }
    std::optional<std::string> localizedName() const override { return spec_.name; }
    std::optional<std::string> bundlePath() const override { return std::nullopt; }
    std::optional<std::string> executablePath() const override { return std::nullopt; }
    platform::workspace::ActivationPolicy activationPolicy() const override { return spec_.activationPolicy; }
    bool isActive() const override { return spec_.active; }
    bool isHidden() const override { return spec_.hidden; }
    bool isTerminated() const override { return false; }
    bool isFinishedLaunching() const override { return finished_.load(); }
    bool activate(std::uint32_t) override { return false; }
    bool hide() override { return false; }
    bool unhide() override { return false; }
    bool terminate() override { return false; }
    bool forceTerminate() override { return false; }
    // Registers without calling the handler, which first hears of a later `setFinishedLaunching`.
    // A caller that needs the present state has to read `isFinishedLaunching` itself.
    std::shared_ptr<platform::workspace::Observation> observeFinishedLaunching(std::function<void(bool)> handler) override {
        return launchObservers_->add(std::move(handler));
    }
    // Given once per object and unaffected by `setProcessIdentifier`, so it tells apart two
    // applications that share a process id.
    std::uint64_t identity() const override { return identity_; }

    // Changes the flag and reports it on the calling thread, as the platform reports a change.
    void setFinishedLaunching(bool finished) {
        // Stored before the report, so a handler that asks `isFinishedLaunching` gets the new
        // state. Setting the same value again still reports.
        finished_.store(finished);
        launchObservers_->report(finished);
    }
    // The next process-id reads return this.
    void setProcessIdentifier(std::int32_t pid) { pid_.store(pid); }
    // How many readiness observations are registered now.
    std::int64_t launchObserverCount() const { return launchObservers_->count(); }
    std::int64_t processIdentifierReads() const { return pidReads_.load(); }

    // Process-id reads block until `releaseProcessIdentifierReads`; `waitUntilReadHeld` waits
    // until one of them is inside.
    void holdProcessIdentifierReads() {
        // Fresh latches are made for each hold, because a latch that has reached zero stays open.
        // Release one hold before starting the next: readers waiting on a replaced gate would no
        // longer be reached by the release.
        std::lock_guard lock(mutex_);
        pidGate_ = std::make_shared<platform::Latch>(1);
        entered_ = std::make_shared<platform::Latch>(1);
    }
    bool waitUntilReadHeld() {
        std::shared_ptr<platform::Latch> entered;
        {
            std::lock_guard lock(mutex_);
            entered = entered_;
        }
        // False means that no hold was ever set up, or that no read arrived within ten seconds, so
        // a stuck test fails instead of hanging.
        return entered && entered->wait(platform::Deadline::after(std::chrono::seconds(10)));
    }
    void releaseProcessIdentifierReads() {
        std::shared_ptr<platform::Latch> gate;
        {
            std::lock_guard lock(mutex_);
            // Taking the gate out first lets later reads pass straight through; counting it down
            // then frees those already waiting. A second release finds no gate and does nothing.
            gate = std::exchange(pidGate_, nullptr);
        }
        if (gate) gate->countDown();
    }

private:
    static std::atomic<std::uint64_t>& nextIdentity() {
        // One counter serves the whole program, and its atomic increment keeps identities distinct
        // when applications are made on several threads.
        static std::atomic<std::uint64_t> next{1'000'000};
        return next;
    }

    Spec spec_;
    std::atomic<std::int32_t> pid_;
    std::atomic<bool> finished_;
    std::uint64_t identity_;
    // Mutable because the const process-id read updates it.
    mutable std::atomic<std::int64_t> pidReads_{0};
    // Guards the two latch pointers; the process id, launch flag and read count are atomic and
    // need no lock.
    mutable std::mutex mutex_;
    std::shared_ptr<platform::Latch> pidGate_;
    std::shared_ptr<platform::Latch> entered_;
    std::shared_ptr<FakeRegistry<bool>> launchObservers_ = std::make_shared<FakeRegistry<bool>>();
};

// A workspace where the application list is the one thing that changes. It has no frontmost or
// current application, and its lookup by text returns an empty list whatever applications are set.
class FakeWorkspace final : public platform::workspace::Backend {
public:
    using ApplicationList = platform::workspace::ApplicationList;

    explicit FakeWorkspace(ApplicationList applications = {}) : applications_(std::move(applications)) {}

    // Replaces the list and reports it on the calling thread.
    void setApplications(ApplicationList applications) {
        {
            // The list is replaced before observers hear of it, and the lock is dropped first, so
            // a handler that calls `runningApplications` gets the new list without deadlock.
            std::lock_guard lock(mutex_);
            applications_ = applications;
        }
        listObservers_->report(applications);
    }
    std::int64_t listObserverCount() const { return listObservers_->count(); }

    ApplicationList runningApplications() override {
        std::lock_guard lock(mutex_);
        return applications_;
    }
    std::shared_ptr<platform::workspace::RunningApplication> frontmostApplication() override { return nullptr; }
    std::shared_ptr<platform::workspace::RunningApplication> runningApplication(std::int32_t pid) override {
        // Searches a copy of the list by asking each application for its present process id. The
        // lookup therefore follows `setProcessIdentifier`, adds to the read count, and blocks
        // while reads are held, though without stopping `setApplications`. With duplicate ids the
        // first in the list wins.
        for (auto& application : runningApplications()) {
            if (application->processIdentifier() == pid) return application;
        }
        return nullptr;
    }
    ApplicationList runningApplications(std::string_view) override { return {}; }
    std::shared_ptr<platform::workspace::RunningApplication> currentApplication() override { return nullptr; }
    std::shared_ptr<platform::workspace::Observation> addNotificationHandler(platform::workspace::Notification,
                                                                             platform::workspace::ApplicationHandler) override {
        // The handler is dropped and will not be called; the caller still gets an observation
        // object to keep.
        return std::make_shared<platform::workspace::CallbackObservation>(nullptr);
    }
    std::shared_ptr<platform::workspace::Observation> observeRunningApplications(
        std::function<void(const ApplicationList&)> handler) override {
        // Registered before the first call, so a change made in between is reported and not lost.
        // The price is that the handler may see the same list twice, or run on two threads at
        // once.
        auto observation = listObservers_->add(handler);
        handler(runningApplications());
        return observation;
    }
    std::optional<std::string> bundleIdentifier(std::string_view) override { return std::nullopt; }
    bool openURL(std::string_view) override { return false; }

private:
    mutable std::mutex mutex_;
    ApplicationList applications_;
    std::shared_ptr<FakeRegistry<ApplicationList>> listObservers_ = std::make_shared<FakeRegistry<ApplicationList>>();
};

} // namespace ulmark::testing
