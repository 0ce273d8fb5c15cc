#include "ZefDesktop/Desktop/Desktop.hpp"

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UserDirectories.hpp"
#include "TovikAutomationKit/ClickServiceAndBackgroundInput/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "ZefDesktop/Desktop/LibraryPlatform.hpp"
#include "ZefSigning/Signing/SigningIdentity.hpp"

namespace zef::desktop {

using tovik::bridge::TovikBridgeOperation;
using tovik::bridge::TovikEmbeddedBridgeRuntime;

Desktop& Desktop::shared() {
    static auto* const desktop = new Desktop(TovikEmbeddedBridgeRuntime::bootstrapHost, LibraryState::shared());
    return *desktop;
}

Desktop::Desktop(TovikEmbeddedBridgeRuntime::HostMaker makeHost, LibraryState& state)
    : makeHost_(std::move(makeHost)), state_(state) {}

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

std::optional<std::string> Desktop::coordinationRootURL(const LibraryPlatform& platform) {
    if (!platform.scenePath())
        return std::nullopt;
    return platform::fs::userTemporaryDirectory() + "/.tovik";
}

void Desktop::queue(std::function<void()> work) {
    const std::optional<platform::Task<void>> previous = tail_;
    tail_ = platform::Task<void>::detached([previous, work = std::move(work)] {
        if (previous) previous->value();
        platform::MainActor::run([&] {
            try {
                work();
            } catch (...) {
                // Failures are recorded in the status by the work itself; nothing escapes a task.
            }
        });
    });
}

void Desktop::start(std::string socket, std::string client) {
    queue([this, socket = std::move(socket), client = std::move(client)] { performStart(socket, client); });
}

void Desktop::stop() {
    queue([this] { performStop(); });
}

void Desktop::releaseRuntime() {
    if (runtime_) runtime_->stopChecked();
    runtime_.reset();
}

void Desktop::performStart(const std::string& socket, const std::string& client) {
    releaseRuntime();
    state_.set("starting");
    if (const auto& sceneError = LibraryPlatform::installed()->sceneError()) {
        state_.fail(*sceneError);
        return;
    }
    std::string team;
    std::optional<std::string> coordinationRoot;
    try {
        team = zef::signing::SigningIdentity::current().team();
        coordinationRoot = coordinationRootURL(*LibraryPlatform::installed());
    } catch (...) {
        state_.fail(platform::localizedDescriptionOf(std::current_exception()));
        return;
    }
    auto watermarks =
        coordinationRoot
            ? std::make_shared<tovik::automation::DesktopMutationWatermarkStore>(*coordinationRoot)
            : std::make_shared<tovik::automation::DesktopMutationWatermarkStore>();
    auto lanes = coordinationRoot
                     ? std::make_shared<tovik::automation::DesktopOperationLaneCoordinator>(*coordinationRoot)
                     : tovik::bridge::TovikEmbeddedBridgeServices::sharedOperationLaneCoordinator();
    TovikEmbeddedBridgeRuntime::Configuration configuration(socket, {team}, {client}, allowedOperations(),
                                                            tovik::bridge::TovikBridgeHostKind::gui,
                                                            {"backgroundBridgeHost"}, 67108864, 25, 1);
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
    state_.set("stopped");
}

} // namespace zef::desktop
