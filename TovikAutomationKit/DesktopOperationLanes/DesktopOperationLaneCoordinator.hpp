#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "Platform/Core/Concurrency/Actor.hpp"
#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "Platform/Core/Files/PrivateLockDirectory.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Time.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationAccess.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"

namespace tovik::automation {

// Serialises the desktop work of every process of the user, and of every task in each, through
// advisory `flock` locks on lane files in the coordination root: "global.lock", one
// "process-<pid>-<start>.lock" per process generation and one
// "window-<pid>-<start>-<window>.lock" per exact window, each entered through its
// ".turnstile.lock" companion so that a waiting writer is not overtaken by later readers.
// Exclusion comes from the files alone (every call opens its own descriptors), so it holds
// between tasks of one process as between processes, and a process that dies leaves no lock.
// The files of a process or window lane are removed by their last user (a process that dies
// mid-call leaves them for the next coordinator to sweep), so the root keeps the global pair and
// the lanes in use, not one pair per process generation and window that ever took a lane.
class DesktopOperationLaneCoordinator {
public:
    using Clock = platform::ContinuousClock;
    using Now = std::function<Clock::time_point()>;
    // Waits between two attempts on a busy lock, without blocking a thread; may throw (the task's
    // cancellation).
    using RetrySleep = std::function<void()>;

    // The process-wide coordinator on the default coordination root. Never destroyed.
    static DesktopOperationLaneCoordinator& shared();

    // The default coordination root, 15 s to wait, the continuous clock and 10 ms pauses. A
    // request's deadline is an instant of the same clock as `now`.
    DesktopOperationLaneCoordinator();
    // The root is standardised on entry and names the coordination domain.
    explicit DesktopOperationLaneCoordinator(const std::string& coordinationRootURL,
                                             std::chrono::nanoseconds lockWait = std::chrono::seconds(15),
                                             Now now = defaultNow(), RetrySleep retrySleep = defaultRetrySleep());

    DesktopOperationLaneCoordinator(const DesktopOperationLaneCoordinator&) = delete;
    DesktopOperationLaneCoordinator& operator=(const DesktopOperationLaneCoordinator&) = delete;

    const std::string& coordinationRootURL() const { return coordinationRootURL_; }
    const std::string& coordinationDomain() const { return coordinationDomain_; }
    std::chrono::nanoseconds lockWait() const { return lockWait_; }

    // Takes the lanes of `scope` with `access` within the lock wait (or by the deadline of the
    // request the task serves, desktopOperationDeadline, when that comes first), runs `operation` while
    // holding them and releases them, also when it throws; the operation's error is passed on
    // unchanged. Refused at once with DesktopOperationLaneError::nestedAcquisition when the
    // current task already holds this coordinator's lanes (waiting would only time out on its
    // own lock). Waiting too long fails with a pre-dispatch DesktopActionFailure coded
    // "TIMEOUT"; a lane file or coordination directory that cannot be opened or is unsafe with a
    // pre-dispatch DesktopActionFailure in the fault's own words; cancellation of the task with
    // CancellationError.
    template <typename F>
    std::invoke_result_t<F&> run(const DesktopOperationScope& scope, DesktopOperationAccess access, F&& operation) {
        std::set<std::string> active = activeCoordinationDomains().get();
        if (active.count(coordinationDomain_) != 0) throwNestedAcquisition();
        active.insert(coordinationDomain_);
        return activeCoordinationDomains().withValue(std::move(active), [&]() -> std::invoke_result_t<F&> {
            HeldClaims held = acquireWithinDeadline(scope, access);
            return operation();
        });
    }

    // The coordination domains whose lanes the current task holds; inherited by the tasks it
    // starts, not by detached ones.
    static const platform::TaskLocal<std::set<std::string>>& activeCoordinationDomains();

    static Now defaultNow();
    static RetrySleep defaultRetrySleep();

    // Lane file names (the format every process relies on).
    static std::string processFileName(const ApplicationProcessIdentity& identity);
    static std::string windowFileName(const WindowMutationIdentity& identity);
    static std::string turnstileFileName(const std::string& laneFileName);
    // Whether `name` is the lane file, or the turnstile, of a process or window lane, spelt
    // exactly as the two functions above spell one: the files a coordinator may remove.
    static bool isRemovableLaneFileName(const std::string& name);

private:
    struct Claim {
        std::string fileName;
        DesktopOperationAccess access;
    };

    // Locked lane descriptors, released last acquired first when dropped; the files of a process
    // or window lane that nobody else holds or waits for are removed as each is released.
    class HeldClaims {
    public:
        HeldClaims() = default;
        explicit HeldClaims(platform::fs::PrivateLockDirectory root) : root_(std::move(root)) {}
        HeldClaims(HeldClaims&&) noexcept = default;
        HeldClaims& operator=(HeldClaims&&) noexcept;
        ~HeldClaims();
        // `fileName` is the lane file's name when its files are to be removed once idle, empty
        // for the global lane, whose pair every call takes.
        void add(platform::fs::UniqueFd descriptor, std::string fileName) {
            lanes_.push_back(HeldLane{std::move(descriptor), std::move(fileName)});
        }
        void release() noexcept;
        // The coordination root the lanes lie in.
        const platform::fs::PrivateLockDirectory& root() const { return *root_; }

    private:
        struct HeldLane {
            platform::fs::UniqueFd descriptor;
            std::string removableFileName;
        };
        std::optional<platform::fs::PrivateLockDirectory> root_;
        std::vector<HeldLane> lanes_;
    };

    [[noreturn]] void throwNestedAcquisition() const;

    // The deadline, the claims, the checks around `acquire`: everything of a call before its
    // operation runs.
    HeldClaims acquireWithinDeadline(const DesktopOperationScope& scope, DesktopOperationAccess access);
    static std::vector<Claim> claims(const DesktopOperationScope& scope, DesktopOperationAccess access);
    void checkLockDeadline(Clock::time_point deadline, const std::string& path) const;
    // `deadline` bounds the whole acquisition; `waitEnd` (never later) ends each wait for a lane
    // somebody else holds.
    HeldClaims acquire(const std::vector<Claim>& claims, Clock::time_point deadline, Clock::time_point waitEnd);
    // One claim: its turnstile, then its lane, which it returns locked with the claim's access.
    platform::fs::UniqueFd acquireClaim(const platform::fs::PrivateLockDirectory& root, const Claim& claim,
                                        Clock::time_point deadline, Clock::time_point waitEnd);
    // Polls `flock` on `descriptor` of the lane file `fileName` until it is taken; throws the
    // time-out naming the file once the deadline has come.
    void lockBefore(const platform::fs::PrivateLockDirectory& root, const platform::fs::UniqueFd& descriptor,
                    const std::string& fileName, DesktopOperationAccess access, Clock::time_point deadline);
    // Opens (creating) the lock file `fileName` and takes it with `access` before `deadline`, on
    // the file its name stands for once it is held: one its last user removed meanwhile is let
    // go and the name opened again.
    platform::fs::UniqueFd lockedLaneFile(const platform::fs::PrivateLockDirectory& root, const std::string& fileName,
                                          DesktopOperationAccess access, Clock::time_point deadline);
    // Removes the lane file `laneFileName` and its turnstile when nobody holds or waits for
    // either. Never throws.
    static void removeIdleLaneFiles(const platform::fs::PrivateLockDirectory& root,
                                    const std::string& laneFileName) noexcept;
    // Removes the idle lane files that holders who died mid-call left in the root. Once per
    // coordinator, on its first acquisition.
    void removeLeftLaneFiles(const platform::fs::PrivateLockDirectory& root) noexcept;
    // The root, made when missing, checked and set to 0700 on every acquisition.
    platform::fs::PrivateLockDirectory prepareCoordinationRoot() const;
    std::string pathOf(const std::string& fileName) const;

    std::string coordinationRootURL_;
    std::string coordinationDomain_;
    std::chrono::nanoseconds lockWait_;
    Now now_;
    RetrySleep retrySleep_;
    // The coordinator's own steps (claims, acquisition, release) run one at a time in here; a
    // waiting acquisition leaves it while it sleeps.
    platform::Actor executor_;
    // Whether the root was swept of left lane files; read and set in `executor_`.
    bool sweptLeftLaneFiles_ = false;
};

} // namespace tovik::automation
