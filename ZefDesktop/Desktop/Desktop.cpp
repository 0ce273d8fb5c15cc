// What the library's runtime takes, each held from the moment it is taken so that whatever throws
// after (no memory, no thread) leaves it with someone who gives it back:
//
// - A queued start or stop: the new tail task is whole before `tail_` takes it, so a call whose
//   task cannot be made queues nothing and says so in the status; each task waits for the one
//   before it however that one ended, and catches all its work throws.
// - The running host (the embedded runtime, with the socket, the lease and the threads it serves
//   with): `runtime_`, stopped by `releaseRuntime` at the next start or stop, or at once when its
//   start fails; `runtime_` lets it go only once its stop returned, so a stop that throws leaves it
//   there for the next call to stop again.
// - A runtime whose requests outlived its stop: `retained_`, until it says nothing of it runs any
//   more, so a start on its socket is refused with the count still running.
// - The paste gate's private lock directory: registered before the host is made and named in
//   `pasteLockDirectory_`, forgotten by a stop that leaves nothing of any host running.
// - The locks of the status and the project: `lock_guard`s, which hold no allocation.

#include "Platform/Core/LoggedError.hpp"
#include "ZefDesktop/Desktop/Desktop.hpp"

#include <algorithm>
#include <exception>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Core/Log/Logger.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardPasteTransactionGate.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostError.hpp"
#include "ZefDesktop/LibraryPlatformAndCallerCopies/LibraryPlatform.hpp"
#include "ZefSigning/Signing/SigningIdentity.hpp"

namespace zef::desktop {

using tovik::bridge::TovikBridgeOperation;
using tovik::bridge::TovikEmbeddedBridgeRuntime;

namespace {

const platform::log::Logger& desktopLogger() {
    static const auto* const logger = new platform::log::Logger("app.tovik.zef-desktop", "Desktop");
    return *logger;
}

// A failure to find the user's temporary directory names the directory: the error of the step
// that failed (a home of "/nonexistent", say) does not tell what it was looked for.
std::string temporaryDirectoryFailure(const Desktop::TemporaryDirectoryPlaces& places,
                                      const std::exception_ptr& error) {
    return "The temporary directory " + platform::fs::sharedTemporaryDirectory(places.sharedBase) +
           " cannot be used: " + platform::localizedDescriptionOf(error);
}

// Whether the user's temporary directory serves files that the user's other processes must find
// (its default rule, without a fresh private directory): nothing when it does, else why not.
std::exception_ptr unusableTemporaryDirectory(const Desktop::TemporaryDirectoryPlaces& places) {
    try {
        (void)platform::fs::userTemporaryDirectory(places.sharedBase, places.home);
        return nullptr;
    } catch (const platform::PosixError&) {
        return std::current_exception();
    }
}

// Without the user's temporary directory this process cannot register where the user's other
// processes look for ScreenCaptureKit coordination: the host starts all the same, unregistered
// (so they count it as uncoordinated), and its captures fail with the directory's error, which
// then names the directory.
void withoutScreenCaptureKitCoordination(TovikEmbeddedBridgeRuntime::Configuration& configuration,
                                         const Desktop::TemporaryDirectoryPlaces& places,
                                         const std::exception_ptr& error) {
    const std::string reason = temporaryDirectoryFailure(places, error);
    const platform::ErrorObject named = platform::visitError(error, [&reason](const platform::Error& failure) {
        platform::UserInfo userInfo = failure.userInfo();
        userInfo.insert_or_assign(std::string(platform::NSLocalizedDescriptionKey), reason);
        return platform::ErrorObject(failure.domain(), failure.code(), std::move(userInfo));
    });
    configuration.screenCaptureKitProcessCapabilityRegistrar = [reason] {
        desktopLogger().warning("This host does not take part in ScreenCaptureKit coordination and refuses to "
                                "capture: {}",
                                platform::log::Public{reason});
    };
    configuration.screenCaptureKitOwnershipPreparer = [named] { throw named; };
}

std::string leftRunningText(const std::string& socket, std::int64_t pendingRequestCount) {
    return "Bridge host at " + socket + " stopped with " + platform::text::describe(pendingRequestCount) +
           " request(s) still running; they keep its socket and lease until they end";
}

// Two spellings of one path name one socket and one lease.
bool sameSocket(const std::string& a, const std::string& b) {
    return platform::fs::standardizedPath(a) == platform::fs::standardizedPath(b);
}

} // namespace

Desktop& Desktop::shared() {
    static auto* const desktop = new Desktop(TovikEmbeddedBridgeRuntime::bootstrapHost, LibraryState::shared());
    return *desktop;
}

Desktop::Desktop(TovikEmbeddedBridgeRuntime::HostMaker makeHost, LibraryState& state,
                 std::shared_ptr<const LibraryPlatform> platform, TemporaryDirectoryPlaces places)
    : makeHost_(std::move(makeHost)), state_(state), platform_(std::move(platform)), places_(std::move(places)) {}

const std::set<TovikBridgeOperation>& Desktop::allowedOperations() {
    using O = TovikBridgeOperation;
    static const auto* const operations = new std::set<TovikBridgeOperation>{
        O::listApplications, O::listWindows, O::listMenus, O::desktopObservation, O::ownsSnapshot,
        O::getDetectionResult, O::beginSnapshotMutation, O::finishSnapshotMutation, O::targetedClick,
        O::exactWindowTargetedClick, O::setValue, O::exactWindowTargetedHotkey, O::selectText, O::literalInsert,
        O::clipboardTextRead, O::clipboardImageRead, O::clipboardFilesRead, O::clipboardTextWrite,
        O::clipboardImageWrite, O::targetedScroll, O::exactWindowDrag, O::launchApplicationWithOptions,
        O::activateApplication, O::quitApplication, O::backgroundCloseWindow, O::focusWindow, O::minimizeWindow,
        O::restoreWindow, O::moveWindow, O::resizeWindow};
    return *operations;
}

std::optional<std::string> Desktop::coordinationRootURL(const LibraryPlatform& platform,
                                                        const TemporaryDirectoryPlaces& places) {
    if (!platform.scenePath())
        return std::nullopt;
    return platform::fs::userTemporaryDirectory(places.sharedBase, places.home,
                                                platform::fs::HomeFallbackFailure::freshPrivateDirectory) +
           "/.tovik";
}

const LibraryPlatform& Desktop::platform() const { return platform_ ? *platform_ : *LibraryPlatform::installed(); }

void Desktop::queue(std::function<void()> work) {
    const std::optional<platform::Task<void>> previous = tail_;
    tail_ = platform::Task<void>::detached([previous, work = std::move(work), &state = state_] {
        if (previous) previous->value();
        platform::MainActor::run([&] {
            try {
                work();
            } catch (...) {
                // The work records its own failures; one past them (no memory to record one, a
                // runtime that could not be stopped and is kept for the next call) is recorded
                // here. Nothing escapes a task.
                state.failWithError(std::current_exception());
            }
        });
    });
}

void Desktop::start(std::string socket, std::string client) {
    try {
        queue([this, socket = std::move(socket), client = std::move(client)] { performStart(socket, client); });
    } catch (...) {
        // Nothing was queued (no memory, no thread): the status says so rather than "starting".
        state_.failWithError(std::current_exception());
    }
}

void Desktop::stop() {
    try {
        queue([this] { performStop(); });
    } catch (...) {
        state_.failWithError(std::current_exception());
    }
}

// A runtime whose stop fails stays here, and the next start or stop stops it again.
void Desktop::releaseRuntime() {
    if (runtime_) {
        if (runtime_->stopChecked().is<tovik::bridge::TovikBridgeHostStopOutcome::OwnershipRetained>())
            retained_.push_back(runtime_);
        else
            endSnapshots(*runtime_);
    }
    runtime_.reset();
}

void Desktop::forgetReleasedRuntimes() {
    std::erase_if(retained_, [](const std::shared_ptr<Runtime>& runtime) {
        if (runtime->retainedOwnership()) return false;
        endSnapshots(*runtime);
        return true;
    });
}

// No client reaches a stopped host's snapshots again, and their screenshots may show what the
// user would not keep: they go now, with the copies of hosts that were killed before they could
// remove theirs, not whenever the service graph happens to be released.
void Desktop::endSnapshots(const Runtime& runtime) noexcept {
    try {
        (void)runtime.services()->snapshots()->cleanAllSnapshots();
    } catch (...) {
        desktopLogger().error("The snapshots of a stopped bridge host could not be removed: {}",
                              platform::loggedDescriptionOf(std::current_exception()));
    }
}

void Desktop::performStart(const std::string& socket, const std::string& client) {
    forgetReleasedRuntimes();
    releaseRuntime();
    state_.set("starting");
    const LibraryPlatform& platform = this->platform();
    if (const auto& sceneError = platform.sceneError()) {
        state_.fail(*sceneError);
        return;
    }
    std::string team;
    try {
        team = zef::signing::SigningIdentity::current().team();
    } catch (...) {
        state_.fail(platform::localizedDescriptionOf(std::current_exception()));
        return;
    }
    // A host whose requests outlived its stop still holds this socket and its lease.
    for (const auto& retained : retained_) {
        if (!sameSocket(retained->configuration().socketPath(), socket)) continue;
        if (const auto running = retained->retainedOwnership()) {
            state_.fail(tovik::bridge::TovikBridgeHostError::requestsStillDraining(socket, running->pendingRequestCount)
                            .localizedDescription());
            return;
        }
    }
    TovikEmbeddedBridgeRuntime::Configuration configuration(socket, {team}, {client}, allowedOperations(),
                                                            tovik::bridge::TovikBridgeHostKind::gui,
                                                            {"backgroundBridgeHost"}, 67108864, 25, 1);
    configuration.servingFailureHandler = [&state = state_](const std::string& reason) {
        state.failServing("The bridge host stopped accepting connections: " + reason);
    };
    std::optional<std::string> coordinationRoot;
    try {
        coordinationRoot = coordinationRootURL(platform, places_);
        // The simulated desktop's paste lock and the clipboard kept beside it go with the host's
        // other files, in its own temporary directory.
        if (coordinationRoot) {
            pasteLockDirectory_ = platform::fs::deletingLastPathComponent(*coordinationRoot);
            tovik::automation::ClipboardPasteTransactionGate::usePrivateLockDirectory(*pasteLockDirectory_);
        }
        // The archive is the host's own, so it too may take the process's fresh private directory.
        configuration.operationReceiptTemporaryDirectory =
            tovik::bridge::TovikBridgeOperationReceiptAuthority::defaultTemporaryDirectory(places_.sharedBase,
                                                                                          places_.home);
        if (const auto unusable = unusableTemporaryDirectory(places_))
            withoutScreenCaptureKitCoordination(configuration, places_, unusable);
    } catch (...) {
        state_.fail(temporaryDirectoryFailure(places_, std::current_exception()));
        return;
    }
    auto watermarks =
        coordinationRoot
            ? std::make_shared<tovik::automation::DesktopMutationWatermarkStore>(*coordinationRoot)
            : std::make_shared<tovik::automation::DesktopMutationWatermarkStore>();
    auto lanes = coordinationRoot
                     ? std::make_shared<tovik::automation::DesktopOperationLaneCoordinator>(*coordinationRoot)
                     : tovik::bridge::TovikEmbeddedBridgeServices::sharedOperationLaneCoordinator();
    runtime_ = TovikEmbeddedBridgeRuntime::make(
        std::move(configuration), std::move(watermarks),
        tovik::automation::InMemorySnapshotManager::Options(600, 25, false, true),
        tovik::bridge::TovikEmbeddedBridgeServices::backgroundFirstInputPolicy(),
        std::make_shared<tovik::automation::NoopAutomationFeedbackClient>(), makeHost_, std::move(lanes));
    try {
        runtime_->startChecked();
        state_.set("ready");
    } catch (...) {
        const std::string message = platform::localizedDescriptionOf(std::current_exception());
        releaseRuntime();
        state_.fail(message);
    }
}

void Desktop::performStop() {
    state_.set("stopping");
    releaseRuntime();
    forgetReleasedRuntimes();
    // Whatever is still running when the stop ends, this stop's or an earlier one's.
    std::string leftRunning;
    for (const auto& retained : retained_) {
        if (const auto running = retained->retainedOwnership()) {
            if (!leftRunning.empty()) leftRunning += "; ";
            leftRunning += leftRunningText(retained->configuration().socketPath(), running->pendingRequestCount);
        }
    }
    if (leftRunning.empty()) {
        // Nothing of this host can still name its paste files: the next host of a desktop that
        // names no places of its own finds them where the user's other processes would.
        if (pasteLockDirectory_) {
            tovik::automation::ClipboardPasteTransactionGate::forgetPrivateLockDirectory(*pasteLockDirectory_);
            pasteLockDirectory_.reset();
        }
        state_.set("stopped");
        return;
    }
    state_.stopLeavingRunning(std::move(leftRunning));
}

} // namespace zef::desktop
