#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"

#include <fcntl.h>

#include <cerrno>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileRequirements.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/LockWait.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopCoordinationRuntimeRoot.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneError.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

namespace fs = platform::fs;

namespace {

constexpr std::uint32_t kLaneDirectoryMode = 0700;
constexpr std::uint32_t kLockFileMode = 0600;
// Nobody but the user may add or replace entries in the coordination root.
constexpr std::uint32_t kLaneGroupOrOtherWrite = 022;

DesktopActionFailure lockTimeoutFailure(const std::string& path) {
    return DesktopActionFailure::preDispatchRefusal(
        DesktopActionOutcome::Route::local, DesktopActionOutcome::RefusalReason::targetUnavailable,
        *DesktopOperationLaneError::lockTimeout(path).errorDescription(), std::nullopt, std::nullopt,
        StandardErrorCode::timeout);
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

void DesktopOperationLaneCoordinator::throwNestedAcquisition() const {
    throw DesktopOperationLaneError::nestedAcquisition(coordinationDomain_);
}

DesktopOperationLaneCoordinator::HeldClaims&
DesktopOperationLaneCoordinator::HeldClaims::operator=(HeldClaims&& other) noexcept {
    if (this != &other) {
        release();
        descriptors_ = std::move(other.descriptors_);
    }
    return *this;
}

DesktopOperationLaneCoordinator::HeldClaims::~HeldClaims() { release(); }

void DesktopOperationLaneCoordinator::HeldClaims::release() noexcept {
    while (!descriptors_.empty()) {
        fs::unlock(descriptors_.back().get());
        descriptors_.pop_back();
    }
}

DesktopOperationLaneCoordinator::HeldClaims
DesktopOperationLaneCoordinator::acquireWithinDeadline(const DesktopOperationScope& scope,
                                                       DesktopOperationAccess access) {
    const Clock::time_point deadline = now_() + lockWait_;
    return executor_.run([&] {
        const std::vector<Claim> wanted = claims(scope, access);
        const std::string deadlinePath = pathOf(wanted.back().fileName);
        checkLockDeadline(deadline, deadlinePath);
        HeldClaims held = acquire(wanted, deadline);
        // On failure `held` gives everything back as it goes.
        checkLockDeadline(deadline, deadlinePath);
        return held;
    });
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
                                                                                     Clock::time_point deadline) {
    HeldClaims held;
    const fs::UniqueFd root = prepareCoordinationRoot();
    for (const Claim& claim : wanted) {
        platform::checkCancellation();
        const std::string turnstileName = turnstileFileName(claim.fileName);
        const std::string turnstilePath = pathOf(turnstileName);
        fs::UniqueFd turnstile = openLockDescriptor(root, turnstileName);
        lockBefore(turnstile, DesktopOperationAccess::write, turnstilePath, deadline);
        // The turnstile goes back when this claim ends, whether the lane was won or not.
        struct TurnstileRelease {
            const fs::UniqueFd& descriptor;
            ~TurnstileRelease() { fs::unlock(descriptor.get()); }
        } turnstileRelease{turnstile};

        checkLockDeadline(deadline, turnstilePath);
        const std::string lanePath = pathOf(claim.fileName);
        fs::UniqueFd lane = openLockDescriptor(root, claim.fileName);
        lockBefore(lane, claim.access, lanePath, deadline);
        try {
            checkLockDeadline(deadline, lanePath);
        } catch (...) {
            fs::unlock(lane.get());
            throw;
        }
        held.add(std::move(lane));
    }
    platform::checkCancellation();
    return held;
}

void DesktopOperationLaneCoordinator::lockBefore(const fs::UniqueFd& descriptor, DesktopOperationAccess access,
                                                 const std::string& path, Clock::time_point deadline) {
    const fs::LockMode mode =
        access == DesktopOperationAccess::write ? fs::LockMode::exclusive : fs::LockMode::shared;
    for (;;) {
        bool taken = false;
        try {
            taken = fs::tryLock(descriptor.get(), mode, path);
        } catch (const platform::PosixError& error) {
            throw DesktopOperationLaneError::systemCall("flock", path, error.errorNumber());
        }
        if (taken) return;
        platform::checkCancellation();
        if (!(now_() < deadline)) throw lockTimeoutFailure(path);
        retrySleep_();
    }
}

fs::UniqueFd DesktopOperationLaneCoordinator::prepareCoordinationRoot() const {
    const std::string& root = coordinationRootURL_;
    fs::UniqueFd directory;
    // The directory is checked and secured through the descriptor it is then used by, so a
    // link swapped in after the check cannot redirect the lock files.
    try {
        directory = fs::createDirectories(root, kLaneDirectoryMode);
    } catch (const platform::PosixError& error) {
        if (error.operation() == "mkdir") {
            throw DesktopOperationLaneError::fileSystem("prepare", root, error.localizedDescription());
        }
        if (error.errorNumber() == ELOOP || error.errorNumber() == ENOTDIR) {
            throw DesktopOperationLaneError::unsafeDirectory(root);
        }
        throw DesktopOperationLaneError::systemCall("inspect", root, error.errorNumber());
    }
    fs::FileStatus status;
    try {
        status = fs::statusOf(directory.get(), root);
    } catch (const platform::PosixError& error) {
        throw DesktopOperationLaneError::systemCall("inspect", root, error.errorNumber());
    }
    if (fs::FileRequirements::userDirectory(kLaneGroupOrOtherWrite).violation(status)) {
        throw DesktopOperationLaneError::unsafeDirectory(root);
    }
    try {
        fs::setPermissions(directory.get(), kLaneDirectoryMode, root);
    } catch (const platform::PosixError& error) {
        throw DesktopOperationLaneError::systemCall("secure", root, error.errorNumber());
    }
    return directory;
}

fs::UniqueFd DesktopOperationLaneCoordinator::openLockDescriptor(const fs::UniqueFd& root,
                                                                 const std::string& fileName) const {
    const std::string path = pathOf(fileName);
    fs::UniqueFd descriptor;
    try {
        descriptor = fs::openLockFile(root.get(), fileName, kLockFileMode);
    } catch (const platform::PosixError& error) {
        throw DesktopOperationLaneError::systemCall("open", path, error.errorNumber());
    }
    fs::FileStatus status;
    try {
        status = fs::statusOf(descriptor.get(), path);
    } catch (const platform::PosixError& error) {
        throw DesktopOperationLaneError::systemCall("inspect", path, error.errorNumber());
    }
    if (fs::FileRequirements::userFile().violation(status)) throw DesktopOperationLaneError::unsafeLockFile(path);
    try {
        fs::setPermissions(descriptor.get(), kLockFileMode, path);
    } catch (const platform::PosixError& error) {
        throw DesktopOperationLaneError::systemCall("secure", path, error.errorNumber());
    }
    return descriptor;
}

std::string DesktopOperationLaneCoordinator::pathOf(const std::string& fileName) const {
    return fs::join(coordinationRootURL_, fileName);
}

} // namespace tovik::automation
