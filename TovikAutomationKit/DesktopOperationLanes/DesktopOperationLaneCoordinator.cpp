// What the coordination root keeps of the lanes:
//  - "global.lock" and "global.turnstile.lock", made by the first call of any process and kept:
//    every call takes them;
//  - "process-<pid>-<start>.lock" and "window-<pid>-<start>-<window>.lock", each with its
//    ".turnstile.lock", only while some call holds or waits for the lane: the call that lets go
//    of a lane nobody else holds or waits for removes its two files;
//  - the files of a lane whose last holder died mid-call (a kill between its lock and its
//    removal, or a removal that failed), until a coordinator's first acquisition sweeps every
//    such idle pair from the root.
// A file is removed only by a caller that holds its lock so that no other caller can hold it
// (the lane exclusively; the turnstile, which callers only take exclusively, shared, so that
// removers never make each other give up) and has seen the name still stand for that file, and
// every caller that takes a lock checks the same before it counts the lane as held
// (Platform/Core/Files/RemovableLockFile.hpp): a removal that another caller's open raced with
// sends that caller back to open the name again, never into a lane of its own on the unlinked
// file. The turnstile is taken before its lane, here as by every caller, so a remover holding it
// has nobody half-way into the lane; a lane's files are removed together or not at all, by the
// last of the callers letting go of it. Anything at those names that is not a single-link
// regular file of the user stays.
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"

#include <fcntl.h>

#include <cerrno>
#include <charconv>
#include <set>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/LockWait.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemovableLockFile.hpp"
#include "TovikAutomationKit/AutomationVocabulary/DesktopOperationDeadline.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopCoordinationRuntimeRoot.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace fs = platform::fs;

namespace {

DesktopActionFailure lockTimeoutFailure(const std::string& path) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        *fs::PrivateLockError::lockTimeout(DesktopOperationLaneError::lockWording(), path).errorDescription(),
        std::nullopt, std::nullopt, StandardErrorCode::timeout);
}

constexpr std::string_view kLaneSuffix = ".lock";
constexpr std::string_view kTurnstileSuffix = ".turnstile.lock";

// Reads one decimal number of `T` at the front of `text` and drops it; false when there is none.
template <typename T> bool takeLaneNumber(std::string_view& text, T& value) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

bool takeLaneText(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected)) return false;
    text.remove_prefix(expected.size());
    return true;
}

// The lane file a removable lane file name belongs to (the name itself, or its turnstile's lane).
std::string laneFileOf(const std::string& name) {
    if (!name.ends_with(kTurnstileSuffix)) return name;
    return name.substr(0, name.size() - kTurnstileSuffix.size()) + std::string(kLaneSuffix);
}

} // namespace

DesktopOperationLaneCoordinator& DesktopOperationLaneCoordinator::shared() {
    static auto* coordinator = new DesktopOperationLaneCoordinator();
    return *coordinator;
}

DesktopOperationLaneCoordinator::DesktopOperationLaneCoordinator()
    : DesktopOperationLaneCoordinator(DesktopCoordinationRuntimeRoot::defaultCoordinationRootURL()) {}

DesktopOperationLaneCoordinator::DesktopOperationLaneCoordinator(const std::string& coordinationRootURL,
                                                                 std::chrono::nanoseconds lockWait, Now now,
                                                                 RetrySleep retrySleep)
    : coordinationRootURL_(fs::standardizedPath(coordinationRootURL)), coordinationDomain_(coordinationRootURL_),
      lockWait_(lockWait), now_(std::move(now)), retrySleep_(std::move(retrySleep)) {}

const platform::TaskLocal<std::set<std::string>>& DesktopOperationLaneCoordinator::activeCoordinationDomains() {
    static const auto* domains = new platform::TaskLocal<std::set<std::string>>();
    return *domains;
}

DesktopOperationLaneCoordinator::Now DesktopOperationLaneCoordinator::defaultNow() {
    return [] { return Clock::now(); };
}

DesktopOperationLaneCoordinator::RetrySleep DesktopOperationLaneCoordinator::defaultRetrySleep() {
    return [] { platform::fs::pauseForLockRelease(std::chrono::milliseconds(10)); };
}

std::string DesktopOperationLaneCoordinator::processFileName(const ApplicationProcessIdentity& identity) {
    return "process-" + std::to_string(identity.processIdentifier) + "-" +
           std::to_string(identity.processStartIdentity) + ".lock";
}

std::string DesktopOperationLaneCoordinator::windowFileName(const WindowMutationIdentity& identity) {
    return "window-" + std::to_string(identity.ownerProcessIdentifier) + "-" +
           std::to_string(identity.ownerProcessStartIdentity) + "-" + std::to_string(identity.windowID) + ".lock";
}

std::string DesktopOperationLaneCoordinator::turnstileFileName(const std::string& laneFileName) {
    static constexpr std::string_view kLockSuffix = ".lock";
    return laneFileName.substr(0, laneFileName.size() - kLockSuffix.size()) + ".turnstile.lock";
}

bool DesktopOperationLaneCoordinator::isRemovableLaneFileName(const std::string& name) {
    std::string_view rest = name;
    std::string_view suffix;
    if (rest.ends_with(kTurnstileSuffix)) {
        suffix = kTurnstileSuffix;
    } else if (rest.ends_with(kLaneSuffix)) {
        suffix = kLaneSuffix;
    } else {
        return false;
    }
    rest.remove_suffix(suffix.size());
    std::string spelt;
    std::int32_t pid = 0;
    std::uint64_t start = 0;
    if (takeLaneText(rest, "process-")) {
        if (!takeLaneNumber(rest, pid) || !takeLaneText(rest, "-") || !takeLaneNumber(rest, start) || !rest.empty())
            return false;
        spelt = processFileName({pid, start});
    } else if (takeLaneText(rest, "window-")) {
        std::int64_t window = 0;
        if (!takeLaneNumber(rest, pid) || !takeLaneText(rest, "-") || !takeLaneNumber(rest, start) ||
            !takeLaneText(rest, "-") || !takeLaneNumber(rest, window) || !rest.empty())
            return false;
        spelt = windowFileName({window, pid, start, std::nullopt, std::nullopt});
    } else {
        return false;
    }
    // Only the one spelling of each number ("-0", "+1" and "01" are not the coordinator's).
    if (suffix == kTurnstileSuffix) spelt = turnstileFileName(spelt);
    return spelt == name;
}

void DesktopOperationLaneCoordinator::throwNestedAcquisition() const {
    throw DesktopOperationLaneError::nestedAcquisition(coordinationDomain_);
}

DesktopOperationLaneCoordinator::HeldClaims&
DesktopOperationLaneCoordinator::HeldClaims::operator=(HeldClaims&& other) noexcept {
    if (this != &other) {
        release();
        root_ = std::move(other.root_);
        lanes_ = std::move(other.lanes_);
    }
    return *this;
}

DesktopOperationLaneCoordinator::HeldClaims::~HeldClaims() { release(); }

void DesktopOperationLaneCoordinator::HeldClaims::release() noexcept {
    while (!lanes_.empty()) {
        HeldLane& lane = lanes_.back();
        fs::unlock(lane.descriptor.get());
        if (!lane.removableFileName.empty() && root_) removeIdleLaneFiles(*root_, lane.removableFileName);
        lanes_.pop_back();
    }
    root_.reset();
}

DesktopOperationLaneCoordinator::HeldClaims
DesktopOperationLaneCoordinator::acquireWithinDeadline(const DesktopOperationScope& scope,
                                                       DesktopOperationAccess access) {
    // Past the request's own deadline nobody waits for its answer: a refusal then would come too
    // late to say that nothing was sent. So a lane somebody else holds is awaited no longer than
    // that; a free lane is taken whatever the time, since taking it waits for nothing.
    const Clock::time_point deadline = now_() + lockWait_;
    const Clock::time_point waitEnd = waitEndWithinDesktopOperationDeadline(deadline);
    try {
        return executor_.run([&] {
            const std::vector<Claim> wanted = claims(scope, access);
            const std::string deadlinePath = pathOf(wanted.back().fileName);
            checkLockDeadline(deadline, deadlinePath);
            HeldClaims held = acquire(wanted, deadline, waitEnd);
            // On failure `held` gives everything back as it goes.
            checkLockDeadline(deadline, deadlinePath);
            return held;
        });
    } catch (const fs::PrivateLockError& error) {
        // The lanes could not be taken (a folder that is not safe, no descriptor or space left):
        // the operation never ran, and is refused in the words of what failed.
        throw DesktopActionFailure::preDispatchRefusal(DesktopActionOutcome::Route::local,
                                                       DesktopActionOutcome::RefusalReason::targetUnavailable,
                                                       error.localizedDescription(), std::nullopt, std::nullopt,
                                                       std::nullopt);
    }
}

std::vector<DesktopOperationLaneCoordinator::Claim>
DesktopOperationLaneCoordinator::claims(const DesktopOperationScope& scope, DesktopOperationAccess access) {
    static const std::string kGlobal = "global.lock";
    return scope.visit(platform::Overloaded{
        [&](const DesktopOperationScope::Global&) { return std::vector<Claim>{{kGlobal, access}}; },
        [&](const DesktopOperationScope::Process& process) {
            return std::vector<Claim>{{kGlobal, DesktopOperationAccess::read},
                                      {processFileName(process.identity), access}};
        },
        [&](const DesktopOperationScope::Window& window) {
            return std::vector<Claim>{{kGlobal, DesktopOperationAccess::read},
                                      {processFileName(window.identity.processIdentity()),
                                       DesktopOperationAccess::read},
                                      {windowFileName(window.identity), access}};
        },
    });
}

void DesktopOperationLaneCoordinator::checkLockDeadline(Clock::time_point deadline, const std::string& path) const {
    platform::checkCancellation();
    if (now_() < deadline) return;
    throw lockTimeoutFailure(path);
}

DesktopOperationLaneCoordinator::HeldClaims DesktopOperationLaneCoordinator::acquire(const std::vector<Claim>& wanted,
                                                                                     Clock::time_point deadline,
                                                                                     Clock::time_point waitEnd) {
    fs::PrivateLockDirectory prepared = prepareCoordinationRoot();
    if (!sweptLeftLaneFiles_) {
        sweptLeftLaneFiles_ = true;
        removeLeftLaneFiles(prepared);
    }
    HeldClaims held(std::move(prepared));
    const fs::PrivateLockDirectory& root = held.root();
    for (const Claim& claim : wanted) {
        platform::checkCancellation();
        const bool removable = claim.fileName != "global.lock";
        try {
            held.add(acquireClaim(root, claim, deadline, waitEnd), removable ? claim.fileName : std::string());
        } catch (...) {
            // The files this claim made, if any, go unless somebody else holds or waits for them.
            if (removable) removeIdleLaneFiles(root, claim.fileName);
            throw;
        }
    }
    platform::checkCancellation();
    return held;
}

fs::UniqueFd DesktopOperationLaneCoordinator::acquireClaim(const fs::PrivateLockDirectory& root, const Claim& claim,
                                                           Clock::time_point deadline, Clock::time_point waitEnd) {
    const std::string turnstileName = turnstileFileName(claim.fileName);
    const std::string turnstilePath = pathOf(turnstileName);
    fs::UniqueFd turnstile = lockedLaneFile(root, turnstileName, DesktopOperationAccess::write, waitEnd);
    // The turnstile goes back when this claim ends, whether the lane was won or not.
    struct TurnstileRelease {
        const fs::UniqueFd& descriptor;
        ~TurnstileRelease() { fs::unlock(descriptor.get()); }
    } turnstileRelease{turnstile};

    checkLockDeadline(deadline, turnstilePath);
    const std::string lanePath = pathOf(claim.fileName);
    fs::UniqueFd lane = lockedLaneFile(root, claim.fileName, claim.access, waitEnd);
    try {
        checkLockDeadline(deadline, lanePath);
    } catch (...) {
        fs::unlock(lane.get());
        throw;
    }
    return lane;
}

fs::UniqueFd DesktopOperationLaneCoordinator::lockedLaneFile(const fs::PrivateLockDirectory& root,
                                                             const std::string& fileName,
                                                             DesktopOperationAccess access,
                                                             Clock::time_point deadline) {
    const std::string path = pathOf(fileName);
    return root.lockedFile(
        fileName, [&](const fs::UniqueFd& descriptor) { lockBefore(root, descriptor, fileName, access, deadline); },
        [&] {
            platform::checkCancellation();
            if (!(now_() < deadline)) throw lockTimeoutFailure(path);
        });
}

void DesktopOperationLaneCoordinator::removeIdleLaneFiles(const fs::PrivateLockDirectory& root,
                                                          const std::string& laneFileName) noexcept {
    try {
        // Takers lock a turnstile only exclusively, so removers take it shared: they exclude
        // every taker and never each other, and of two holders letting go at once the later
        // one finds the lane free.
        (void)fs::removeIdleLockFiles(root.descriptor(), {fs::IdleLockFileName(turnstileFileName(laneFileName),
                                                                        fs::LockMode::shared),
                                                   fs::IdleLockFileName(laneFileName)});
    } catch (...) {
        // Left for the next coordinator's sweep; the lane itself is given back all the same.
    }
}

void DesktopOperationLaneCoordinator::removeLeftLaneFiles(const fs::PrivateLockDirectory& root) noexcept {
    try {
        std::set<std::string> lanes;
        for (const std::string& name : fs::listDirectory(root.descriptor(), coordinationRootURL_))
            if (isRemovableLaneFileName(name)) lanes.insert(laneFileOf(name));
        for (const std::string& lane : lanes) removeIdleLaneFiles(root, lane);
    } catch (...) {
        // What stays is swept by a later coordinator; no call fails for it.
    }
}

void DesktopOperationLaneCoordinator::lockBefore(const fs::PrivateLockDirectory& root,
                                                 const fs::UniqueFd& descriptor, const std::string& fileName,
                                                 DesktopOperationAccess access, Clock::time_point deadline) {
    const fs::LockMode mode =
        access == DesktopOperationAccess::write ? fs::LockMode::exclusive : fs::LockMode::shared;
    while (!root.tryLock(descriptor, mode, fileName)) {
        platform::checkCancellation();
        if (!(now_() < deadline)) throw lockTimeoutFailure(pathOf(fileName));
        retrySleep_();
    }
}

fs::PrivateLockDirectory DesktopOperationLaneCoordinator::prepareCoordinationRoot() const {
    return fs::PrivateLockDirectory::prepare(coordinationRootURL_, DesktopOperationLaneError::lockWording());
}

std::string DesktopOperationLaneCoordinator::pathOf(const std::string& fileName) const {
    return fs::join(coordinationRootURL_, fileName);
}

} // namespace tovik::automation
