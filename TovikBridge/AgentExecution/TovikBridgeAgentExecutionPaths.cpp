/*
 * Claims the root directory of an agent run and keeps it pinned until release.
 * `validateAndPrepare` comes first: it checks the request, opens and locks the root and hands
 * descriptor and identity to a shared `DirectoryCustody`. Once the coordination and
 * acknowledgement files exist, `provisionOperationReceiptDirectoryBeforeRelease` adds an empty
 * receipt directory, and `revalidateBeforeRelease` then checks the whole arrangement again. The
 * later steps look entries up relative to the held descriptor and compare device and inode with
 * the pinned ones, under the custody's lock. Failed checks surface as `unsafeRunRoot`, apart from
 * the task, step and timeout bounds, which give `invalidRequest`.
 */
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionPaths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <string_view>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/FileLock.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/Rename.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionExecutable.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionCoding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPolicy.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge {

namespace {

using RunRootError = TovikBridgeAgentExecutionPreReleaseError;
using RunRootIdentity = TovikBridgeAgentExecutionPaths::Identity;

// These names are fixed: a request has to spell out the first two exactly and cannot choose
// others. The third is not part of the request and is derived from the root.
constexpr std::string_view runRootCoordinationName = "agent-execution-coordination.json";
constexpr std::string_view runRootAcknowledgementName = "agent-execution-ack.json";
constexpr std::string_view runRootReceiptDirectoryName = "agent-operation-receipts";

bool runRootContainsNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

// A directory of the effective user that has a link; with `privateOnly` its permission bits
// must be exactly 0700.
std::optional<RunRootIdentity> runRootDirectoryIdentity(const platform::fs::FileStatus& status,
                                                        bool privateOnly) {
    // A link count of 0 is a directory that was removed while a descriptor still holds it open.
    if (status.type != platform::fs::FileType::directory || status.owner != ::geteuid() ||
        status.linkCount == 0)
        return std::nullopt;
    // Equality, not a mask test: 0750 grants too much and 0500 too little, and both are refused.
    if (privateOnly && (status.mode & 0777) != 0700)
        return std::nullopt;
    // An inode number is unique within one device only, so the identity needs both.
    return RunRootIdentity{status.device, status.inode};
}

std::optional<platform::fs::FileStatus> runRootStatusOf(std::int32_t descriptor) {
    // -1 is what the custody hands out after release, so a released root has no status and fails
    // the identity checks.
    if (descriptor < 0)
        return std::nullopt;
    try {
        return platform::fs::statusOf(descriptor);
    } catch (const platform::PosixError&) {
        return std::nullopt;
    }
}

// A failed look-up becomes nothing, which the callers treat like a wrong entry, so no check passes
// for want of an answer.
std::optional<platform::fs::FileStatus> runRootStatusAt(std::int32_t at, const std::string& name) {
    try {
        return platform::fs::statusAt(at, name);
    } catch (const platform::PosixError&) {
        return std::nullopt;
    }
}

// Only "no such entry" counts as absent: a link, a denied look-up or any other failure does not.
bool runRootEntryIsAbsent(std::int32_t at, const std::string& name) {
    try {
        (void)platform::fs::statusAt(at, name);
        return false;
    } catch (const platform::PosixError& error) {
        return error.errorNumber() == ENOENT;
    }
}

// Revalidation calls this again on the descriptor that already has the lock and relies on the
// repeated call succeeding. An error counts as not held.
bool runRootLockHeld(std::int32_t descriptor) {
    try {
        return platform::fs::tryLock(descriptor, platform::fs::LockMode::exclusive);
    } catch (const platform::PosixError&) {
        return false;
    }
}

} // namespace

// Takes over a descriptor that is already locked and an identity that is already checked; it
// verifies neither.
TovikBridgeAgentExecutionPaths::DirectoryCustody::DirectoryCustody(platform::fs::UniqueFd runRootDescriptor,
                                                                   Identity runRootIdentity)
    : runRootDescriptor_(std::move(runRootDescriptor)), runRootIdentity_(runRootIdentity) {}

// Covers owners that did not call `release` themselves; after an explicit call this one finds
// nothing left to do.
TovikBridgeAgentExecutionPaths::DirectoryCustody::~DirectoryCustody() {
    release();
}

// The number is borrowed: it is closed by `release`, after which the system may give it to another
// file, so it must not be kept beyond that. After release the answer is -1.
std::int32_t TovikBridgeAgentExecutionPaths::DirectoryCustody::runRootDescriptor() const {
    const std::lock_guard guard(lock_);
    return runRootDescriptor_ ? runRootDescriptor_.get() : -1;
}

// Nothing until provisioning has succeeded, and nothing again after release. The number stays
// owned by the custody.
std::optional<std::int32_t>
TovikBridgeAgentExecutionPaths::DirectoryCustody::operationReceiptDirectoryDescriptor() const {
    const std::lock_guard guard(lock_);
    if (!operationReceiptDirectoryDescriptor_)
        return std::nullopt;
    return operationReceiptDirectoryDescriptor_.get();
}

std::optional<TovikBridgeAgentExecutionPaths::Identity>
TovikBridgeAgentExecutionPaths::DirectoryCustody::operationReceiptDirectoryIdentity() const {
    const std::lock_guard guard(lock_);
    return operationReceiptDirectoryIdentity_;
}

// The root is unlocked while its descriptor is still open, because the lock is reached through it.
// Both descriptors end up empty, so calling this twice does no harm.
void TovikBridgeAgentExecutionPaths::DirectoryCustody::release() {
    const std::lock_guard guard(lock_);
    operationReceiptDirectoryDescriptor_.reset();
    operationReceiptDirectoryIdentity_.reset();
    if (runRootDescriptor_) {
        platform::fs::unlock(runRootDescriptor_.get());
        runRootDescriptor_.reset();
    }
}

TovikBridgeAgentExecutionPaths
TovikBridgeAgentExecutionPaths::validateAndPrepare(const TovikBridgeAgentExecutionTraceRequest& request) {
    const std::string& task = request.task;
    // The test for an empty task comes first because `front()` needs a character. The task is
    // measured in bytes, not characters, and the time limits are 2 minutes for the start and 2
    // hours for the run, both inclusive.
    const bool boundsHold =
        !task.empty() && task.front() != '-' &&
        static_cast<std::int64_t>(task.size()) <= TovikBridgeAgentExecutionPolicy::maximumTaskBytes &&
        !runRootContainsNul(task) && request.maxSteps >= 1 && request.maxSteps <= 100 &&
        request.startTimeoutMilliseconds >= 1 && request.startTimeoutMilliseconds <= 120'000 &&
        request.runTimeoutMilliseconds >= 1 && request.runTimeoutMilliseconds <= 7'200'000;
    if (!boundsHold)
        throw RunRootError::invalidRequest("task, step, or timeout bounds are invalid");

    const std::string& rootPath = request.runRootPath;
    const auto unsafeRequest = [&] { return RunRootError::unsafeRunRoot(rootPath); };
    // Checked before any URL is formed: a relative path would be taken from the working directory.
    for (const std::string* path :
         {&rootPath, &request.coordinationReceiptPath, &request.acknowledgementPath})
        if (path->empty() || path->front() != '/' || runRootContainsNul(*path))
            throw unsafeRequest();

    platform::Url rootURL = platform::Url::fileURL(rootPath, true);
    platform::Url coordinationURL = platform::Url::fileURL(request.coordinationReceiptPath);
    platform::Url acknowledgementURL = platform::Url::fileURL(request.acknowledgementPath);
    // The root must exist and be spelled in its canonical form: "/srv/run/" or "/srv/./run"
    // resolves to "/srv/run", differs from the request and is refused, as is a path through a
    // link.
    if (TovikBridgeAgentExecutionExecutable::canonicalPath(rootPath) != rootPath)
        throw unsafeRequest();
    // A path that does not survive the trip through a URL unchanged is refused, so the stored URLs
    // and the request name the same files.
    if (rootURL.path() != rootPath || coordinationURL.path() != request.coordinationReceiptPath ||
        acknowledgementURL.path() != request.acknowledgementPath)
        throw unsafeRequest();
    // Both files must lie directly in the root: for "/srv/run", the parent of
    // "/srv/run/x/agent-execution-ack.json" is "/srv/run/x" and is refused.
    if (platform::fs::deletingLastPathComponent(coordinationURL.path()) != rootURL.path() ||
        platform::fs::deletingLastPathComponent(acknowledgementURL.path()) != rootURL.path())
        throw unsafeRequest();
    if (platform::fs::lastPathComponent(request.coordinationReceiptPath) != runRootCoordinationName ||
        platform::fs::lastPathComponent(request.acknowledgementPath) != runRootAcknowledgementName ||
        request.coordinationReceiptPath == request.acknowledgementPath)
        throw unsafeRequest();

    const std::string runRootPath = rootURL.path();
    const auto unsafeRoot = [&] { return RunRootError::unsafeRunRoot(runRootPath); };
    platform::fs::UniqueFd descriptor;
    try {
        // The root could have become a link since it was compared with its canonical path;
        // `O_NOFOLLOW` refuses that, and `O_DIRECTORY` refuses anything that is not a directory.
        descriptor = platform::fs::openAt(AT_FDCWD, runRootPath, O_RDONLY | O_NOFOLLOW | O_DIRECTORY);
    } catch (const platform::PosixError&) {
        throw unsafeRoot();
    }
    // From here on a failure closes the descriptor, and with it the lock, as it leaves.
    if (!runRootLockHeld(descriptor.get()))
        throw unsafeRoot();
    const auto identity = privateDirectoryIdentity(descriptor.get());
    // The descriptor shows what was opened, the path what the name means now. Unequal identities
    // mean that the directory was swapped in between.
    if (!identity || privateDirectoryIdentity(runRootPath) != identity)
        throw unsafeRoot();
    // Leftovers of an earlier run make the root unusable: one of the three names being there, or
    // its look-up failing, is enough to refuse.
    for (const std::string_view name :
         {runRootCoordinationName, runRootAcknowledgementName, runRootReceiptDirectoryName})
        if (!runRootEntryIsAbsent(descriptor.get(), std::string(name)))
            throw unsafeRoot();

    platform::Url receiptsURL =
        platform::Url::fileURL(platform::fs::join(runRootPath, runRootReceiptDirectoryName), true);
    // The descriptor moves into a shared custody, and the lock goes with it. It is held until
    // `release` is called or the last owner of the custody is gone.
    return TovikBridgeAgentExecutionPaths{
        .runRoot = std::move(rootURL),
        .coordinationReceipt = std::move(coordinationURL),
        .acknowledgement = std::move(acknowledgementURL),
        .operationReceiptDirectory = std::move(receiptsURL),
        .directoryCustody = std::make_shared<DirectoryCustody>(std::move(descriptor), *identity),
    };
}

// Reads the custody without locking it, so the caller must hold `custody.lock_`, as both callers
// do. It is false once the custody has been released.
bool TovikBridgeAgentExecutionPaths::revalidateRunRootLocked() const {
    const DirectoryCustody& custody = *directoryCustody;
    if (!custody.runRootDescriptor_)
        return false;
    const std::int32_t descriptor = custody.runRootDescriptor_.get();
    if (!runRootLockHeld(descriptor))
        return false;
    const std::string path = runRoot.path();
    if (TovikBridgeAgentExecutionExecutable::canonicalPath(path) != path)
        return false;
    // Checks both ways to the root: the path must still lead to the pinned directory, and the held
    // directory must still be private and not removed.
    return privateDirectoryIdentity(path) == custody.runRootIdentity_ &&
           privateDirectoryIdentity(descriptor) == custody.runRootIdentity_;
}

// Builds the directory under a staging name and renames it when it is finished, so the final name
// does not appear before the directory is private and was found empty. It runs once for each
// custody, after both files have been written.
void TovikBridgeAgentExecutionPaths::provisionOperationReceiptDirectoryBeforeRelease() const {
    DirectoryCustody& custody = *directoryCustody;
    // Held to the end, so that `release` on another thread cannot close the root descriptor
    // between two steps.
    const std::lock_guard guard(custody.lock_);
    const auto unsafeRoot = [&] { return RunRootError::unsafeRunRoot(runRoot.path()); };
    const std::string coordinationName(runRootCoordinationName);
    const std::string acknowledgementName(runRootAcknowledgementName);
    const std::string receiptsName(runRootReceiptDirectoryName);
    if (custody.operationReceiptDirectoryDescriptor_ || !revalidateRunRootLocked())
        throw unsafeRoot();
    const std::int32_t root = custody.runRootDescriptor_.get();
    // The reverse of what `validateAndPrepare` asked for: by now the two files must be there,
    // while the receipt directory must still be absent.
    if (!isExactPrivateRegularFile(root, coordinationName) ||
        !isExactPrivateRegularFile(root, acknowledgementName) || !runRootEntryIsAbsent(root, receiptsName))
        throw unsafeRoot();

    // The random part keeps staging names apart; should one exist all the same, `mkdirat` fails
    // instead of reusing it.
    const std::string staging =
        ".agent-operation-receipts." + TovikBridgeAgentExecutionCoding::randomChallenge() + ".staging";
    const auto unsafeReceipts = [&] { return RunRootError::unsafeRunRoot(operationReceiptDirectory.path()); };
    // The creation mask applies; the mode is set exactly once the directory is open.
    if (::mkdirat(root, staging.c_str(), 0777) != 0)
        throw unsafeReceipts();
    platform::fs::UniqueFd directory;
    try {
        directory = platform::fs::openAt(root, staging, O_RDONLY | O_NOFOLLOW | O_DIRECTORY);
    } catch (const platform::PosixError&) {
        throw unsafeReceipts();
    }

    // The mode is not settled yet, so the check that ignores it is used: under a mask of 022 the
    // new directory has 0755, which the private check would refuse. Equal identities show that the
    // opened directory is the one under the staging name.
    const auto identity = ownedDirectoryIdentity(directory.get());
    if (!identity || ownedDirectoryIdentity(root, staging) != identity)
        throw unsafeReceipts();
    try {
        platform::fs::setPermissions(directory.get(), 0700, staging);
    } catch (const platform::PosixError&) {
        throw unsafeReceipts();
    }
    // With the mode set, the strict check must give the same identity by descriptor and by name.
    // The root is checked again because the steps since the first check took time.
    if (privateDirectoryIdentity(directory.get()) != identity ||
        privateDirectoryIdentity(root, staging) != identity || !revalidateRunRootLocked() ||
        !isDirectoryEmpty(directory.get()))
        throw unsafeReceipts();
    try {
        // An ordinary rename may replace an empty directory; `noReplace` makes it fail if
        // something has taken the final name since the check above.
        platform::fs::renameAt(root, staging, root, receiptsName, platform::fs::RenameMode::noReplace);
    } catch (const platform::PosixError&) {
        throw unsafeReceipts();
    }
    // A rename keeps the inode, so the final name must show the identity pinned before. Syncing
    // the root then makes the new entry itself durable.
    if (privateDirectoryIdentity(root, receiptsName) != identity || !isDirectoryEmpty(directory.get()) ||
        !revalidateRunRootLocked() || ::fsync(root) != 0)
        throw unsafeReceipts();

    // Stored last, so a failure at an earlier step leaves the custody as not provisioned; the
    // local descriptor is closed on the way out.
    custody.operationReceiptDirectoryDescriptor_ = std::move(directory);
    custody.operationReceiptDirectoryIdentity_ = identity;
}

// The last check before release. It creates nothing and needs provisioning to have succeeded, so
// calling it too early is refused as an unsafe root.
void TovikBridgeAgentExecutionPaths::revalidateBeforeRelease() const {
    DirectoryCustody& custody = *directoryCustody;
    const std::lock_guard guard(custody.lock_);
    const auto unsafeRoot = [&] { return RunRootError::unsafeRunRoot(runRoot.path()); };
    // This comes first because it also establishes that the root descriptor used below is still
    // there.
    if (!revalidateRunRootLocked() || !custody.operationReceiptDirectoryDescriptor_ ||
        !custody.operationReceiptDirectoryIdentity_)
        throw unsafeRoot();
    const std::int32_t root = custody.runRootDescriptor_.get();
    const std::int32_t receipts = custody.operationReceiptDirectoryDescriptor_.get();
    const auto& pinned = custody.operationReceiptDirectoryIdentity_;
    // The receipt directory is checked by descriptor and by name, so one swapped in under the same
    // name is noticed, and it must still hold no entry.
    if (privateDirectoryIdentity(receipts) != pinned ||
        privateDirectoryIdentity(root, std::string(runRootReceiptDirectoryName)) != pinned ||
        !isDirectoryEmpty(receipts) ||
        !isExactPrivateRegularFile(root, std::string(runRootCoordinationName)) ||
        !isExactPrivateRegularFile(root, std::string(runRootAcknowledgementName)))
        throw unsafeRoot();
}

// Asks about the directory that is held open, even if its name now leads elsewhere; the overloads
// that take a name answer for whatever is there now.
std::optional<TovikBridgeAgentExecutionPaths::Identity>
TovikBridgeAgentExecutionPaths::privateDirectoryIdentity(std::int32_t descriptor) {
    const auto status = runRootStatusOf(descriptor);
    return status ? runRootDirectoryIdentity(*status, true) : std::nullopt;
}

std::optional<TovikBridgeAgentExecutionPaths::Identity>
TovikBridgeAgentExecutionPaths::privateDirectoryIdentity(const std::string& path) {
    const auto status = runRootStatusAt(AT_FDCWD, path);
    return status ? runRootDirectoryIdentity(*status, true) : std::nullopt;
}

std::optional<TovikBridgeAgentExecutionPaths::Identity>
TovikBridgeAgentExecutionPaths::privateDirectoryIdentity(std::int32_t at, const std::string& basename) {
    const auto status = runRootStatusAt(at, basename);
    return status ? runRootDirectoryIdentity(*status, true) : std::nullopt;
}

// The variants without the mode rule serve the short stretch between creating the staging
// directory and setting its mode.
std::optional<TovikBridgeAgentExecutionPaths::Identity>
TovikBridgeAgentExecutionPaths::ownedDirectoryIdentity(std::int32_t descriptor) {
    const auto status = runRootStatusOf(descriptor);
    return status ? runRootDirectoryIdentity(*status, false) : std::nullopt;
}

std::optional<TovikBridgeAgentExecutionPaths::Identity>
TovikBridgeAgentExecutionPaths::ownedDirectoryIdentity(std::int32_t at, const std::string& basename) {
    const auto status = runRootStatusAt(at, basename);
    return status ? runRootDirectoryIdentity(*status, false) : std::nullopt;
}

// The mode must be exactly 0600, so 0640 and 0400 both fail, and a second hard link to the file
// fails as well.
bool TovikBridgeAgentExecutionPaths::isExactPrivateRegularFile(std::int32_t at, const std::string& basename) {
    const auto status = runRootStatusAt(at, basename);
    return status && status->type == platform::fs::FileType::regular && status->owner == ::geteuid() &&
           status->linkCount == 1 && (status->mode & 0777) == 0600;
}

// Answers true only for a listing that succeeded and was empty; an invalid descriptor or a failed
// listing counts as not empty, so the callers refuse.
bool TovikBridgeAgentExecutionPaths::isDirectoryEmpty(std::int32_t descriptor) {
    if (descriptor < 0)
        return false;
    try {
        return platform::fs::listDirectory(descriptor).empty();
    } catch (const platform::PosixError&) {
        return false;
    }
}

} // namespace tovik::bridge
