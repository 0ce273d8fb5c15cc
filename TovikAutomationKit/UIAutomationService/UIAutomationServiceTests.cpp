#include "TovikAutomationKit/InputDrivers/SyntheticInputDriver.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Desktop/WorkspaceBackend.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/AutomationElementResolver.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinatorTesting.hpp"
#include "TovikAutomationKit/ElementDetectionService/ElementDetectionTesting.hpp"
#include "TovikAutomationKit/SnapshotStore/SnapshotManager.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementActionAutomationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/TargetedClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/UIAutomationActionOutcomeProviding.hpp"
#include "TovikAutomationKit/UIAutomationService/VisualizerTargetWindowResolver.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;

UIInputPolicy policy() {
    return UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, {});
}

class ConnectCountingFeedbackClient final : public AutomationFeedbackClient {
public:
    void connect() override { ++connections; }
    std::atomic<std::int64_t> connections = 0;
};

std::vector<std::string> labels(const std::vector<DetectedElement>& elements) {
    std::vector<std::string> names;
    for (const DetectedElement& element : elements)
        names.push_back(element.label.value_or(element.id));
    return names;
}

bool holds(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The facade over the TextEditor scene, its detection service on the fixture's lanes and cache
// clock, its desktop operations on lanes of the fixture's own.
class UIAutomationServiceTest : public testing::TextEditorDetectionTest {
protected:
    std::shared_ptr<UIAutomationService>
    makeFacade(std::shared_ptr<AutomationFeedbackClient> client = nullptr) {
        detection = makeService();
        return std::make_shared<UIAutomationService>(
            snapshots, nullptr, SearchPolicy::balanced, policy(), nullptr, nullptr, nullptr, nullptr, nullptr,
            client ? client : std::make_shared<NoopAutomationFeedbackClient>(), nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, nullptr, operationLanes.coordinator(), nullptr, detection);
    }

    testing::TemporaryLaneCoordinator operationLanes;
    std::shared_ptr<ElementDetectionService> detection;
};

TEST_F(UIAutomationServiceTest, TheTextEditorWindowIsDetectedFiledCachedAndReadAfreshAfterTheFinalizer) {
    const auto facade = makeFacade();
    const std::string snapshot = snapshots->createSnapshot();
    const ElementDetectionResult result = facade->detectElements({}, snapshot, byProcess(pid));

    const WindowContext& context = *result.metadata.windowContext;
    EXPECT_EQ(context.windowID, documentID);
    EXPECT_EQ(context.windowBounds, Rect(100, 80, 640, 480));
    EXPECT_EQ(context.windowMutationIdentity,
              (WindowMutationIdentity{documentID, pid, *SystemIdentityResolver::processStartIdentity(pid),
                                      Rect(100, 80, 640, 480), false}));
    EXPECT_TRUE(holds(labels(result.elements.buttons), "Save"));
    EXPECT_TRUE(holds(labels(result.elements.buttons), "Clear"));
    EXPECT_TRUE(holds(labels(result.elements.checkboxes), "Bold"));
    // The search field is known by its placeholder.
    EXPECT_TRUE(holds(labels(result.elements.textFields), "Search"));
    EXPECT_EQ(result.metadata.method, "Ulmark");
    EXPECT_EQ(result.metadata.warnings, std::vector<std::string>{});
    EXPECT_EQ(snapshots->getDetectionResult(snapshot), result);

    advanceWallClock(1.0);
    const ElementDetectionResult cached = facade->detectElements({}, snapshot, byProcess(pid));
    ASSERT_FALSE(cached.metadata.warnings.empty());
    EXPECT_EQ(cached.metadata.warnings.front(), "ax_cache_hit");
    EXPECT_EQ(cached.metadata.method, "Ulmark (cached)");
    EXPECT_EQ(cached.metadata.windowContext->focusedElement, std::nullopt);
    for (const DetectedElement& element : cached.elements.all())
        EXPECT_FALSE(element.attributes.contains("selectedTextRangeLocation")) << element.id;
    EXPECT_EQ(readLog->requests.size(), 1u);

    facade->operationFinalizer()();
    EXPECT_EQ(facade->detectElements({}, snapshot, byProcess(pid)).metadata.method, "Ulmark");
    EXPECT_EQ(readLog->requests.size(), 2u);
    // The facade's finalizer empties the one cache its detection service reads.
    EXPECT_EQ(facade->elementDetectionService(), detection);
    EXPECT_EQ(detection->axTreeCache(), cache);
}

TEST_F(UIAutomationServiceTest, OnlyADetectionWithASnapshotIdIsStoredAndAStoreRefusalWins) {
    const auto facade = makeFacade();
    platform::testing::LogCapture logs(platform::log::Level::debug);
    const std::size_t before = snapshots->listSnapshots().size();
    facade->detectElements({1, 2, 3}, std::nullopt, byProcess(pid));
    facade->inspectAccessibilityTree(byProcess(pid));
    EXPECT_EQ(snapshots->listSnapshots().size(), before);
    // A snapshot the store does not hold: its error, not the result.
    EXPECT_THROW(facade->detectElements({}, "not-a-snapshot", byProcess(pid)), platform::Error);
    const std::vector<std::string> messages = logs.messages();
    EXPECT_TRUE(holds(messages, "Delegating element detection to ElementDetectionService"));
    EXPECT_TRUE(holds(messages, "Delegating accessibility tree inspection to ElementDetectionService"));
}

TEST_F(UIAutomationServiceTest, WebContentFocusReadsWithLiveHandlesAndReportsTheFocusAsDispatched) {
    const auto facade = makeFacade();
    WindowContext context = byProcess(pid);
    context.shouldFocusWebContent = true;
    const auto focused = facade->detectElementsResult({}, std::nullopt, context, 30.0);
    ASSERT_TRUE(focused.outcome.has_value());
    EXPECT_EQ(focused.outcome->state(), DesktopActionOutcome::State::dispatchedUnverified);
    EXPECT_EQ(focused.payload.metadata.method, "Ulmark");
    EXPECT_EQ(focused.payload.metadata.windowContext->windowID, documentID);
    EXPECT_EQ(facade->inspectAccessibilityTreeResult(context).payload.metadata.windowContext->windowTitle,
              "Untitled");
    // No detached worker is involved.
    EXPECT_TRUE(readLog->requests.empty());
    // A plain read has no outcome.
    const auto plain = facade->detectElementsResult({}, std::nullopt, byProcess(pid), std::nullopt);
    EXPECT_EQ(plain.outcome, std::nullopt);
    EXPECT_EQ(plain.targetIdentity, std::nullopt);
    EXPECT_EQ(plain.payload.metadata.method, "Ulmark");
}

TEST_F(UIAutomationServiceTest, ASecureFieldsTextReachesNoReaderResultOrSnapshot) {
    const std::int32_t editor = desktop.launch(platform::testing::editorApp());
    desktop.activate(editor);
    const auto facade = makeFacade();
    const std::string snapshot = snapshots->createSnapshot();
    const ElementDetectionResult result = facade->detectElements({}, snapshot, byProcess(editor));
    const std::string detected = platform::json::encode(result, platform::json::CoderOptions::plain());
    EXPECT_NE(detected.find("Hello"), std::string::npos) << "the plain field is read";
    EXPECT_EQ(detected.find("hunter2"), std::string::npos);
    const std::string stored = platform::json::encode(*snapshots->getUIAutomationSnapshot(snapshot),
                                                      platform::json::CoderOptions::plain()) +
                               platform::json::encode(*snapshots->getDetectionResult(snapshot),
                                                      platform::json::CoderOptions::plain());
    EXPECT_EQ(stored.find("hunter2"), std::string::npos);

    // The reader reads the application, so it is called off the main actor, as the element
    // actions call it on the application's lane.
    {
        const AutomationElement secret(ulmark::Element(*desktop.element(editor, "secret")));
        const AutomationElement field(ulmark::Element(*desktop.element(editor, "field")));
        EXPECT_EQ(facade->elementMutationValueReader()(secret), std::nullopt);
        EXPECT_EQ(facade->elementMutationValueReader()(field), "Hello");
    }

    const auto ax = desktop.backends().ax;
    ASSERT_EQ(ax->setAttributeValue(*desktop.element(editor, "secret"), "AXFocused",
                                    platform::Value::boolean(true)),
              0);
    const auto focused = facade->exactWindowFocusReader()(editor);
    ASSERT_TRUE(focused.has_value());
    EXPECT_EQ(focused->value, std::nullopt);
    EXPECT_EQ(facade->exactWindowFocusReader()(0), std::nullopt);
}

TEST_F(UIAutomationServiceTest, TheAccessibilityPermissionIsThePlatformsTrust) {
    const auto facade = makeFacade();
    desktop.setAccessibilityTrusted(true);
    EXPECT_TRUE(facade->hasAccessibilityPermission());
    desktop.setAccessibilityTrusted(false);
    EXPECT_FALSE(facade->hasAccessibilityPermission());
}

TEST_F(UIAutomationServiceTest, ConstructionSetsItsConstantsLimitsAndFeedbackConnection) {
    const auto client = std::make_shared<ConnectCountingFeedbackClient>();
    desktop.setMainBundleIdentifier("app.tovik.mac.debug");
    const UIAutomationService inside(snapshots, nullptr, SearchPolicy::debug, policy(), client);
    EXPECT_EQ(client->connections, 0);
    EXPECT_EQ(inside.searchLimits(), (UIAutomationSearchLimits{32, 2000, 1.0}));
    EXPECT_EQ(inside.searchPolicy(), SearchPolicy::debug);
    desktop.setMainBundleIdentifier(std::nullopt);
    platform::testing::LogCapture logs(platform::log::Level::debug);
    const UIAutomationService outside(snapshots, nullptr, SearchPolicy::balanced, policy(), client);
    // The facade and the capture service it builds for itself each connect outside the host.
    EXPECT_EQ(client->connections, 2);
    ASSERT_NE(outside.screenCaptureService(), nullptr);
    ASSERT_NE(inside.screenCaptureService(), nullptr);
    EXPECT_NE(outside.screenCaptureService(), inside.screenCaptureService());
    EXPECT_EQ(outside.searchLimits(), (UIAutomationSearchLimits{8, 200, 0.15}));
    EXPECT_TRUE(holds(logs.messages(), "Connecting to visualizer service (running as CLI/external tool)"));

    for (const bool flag :
         {outside.supportsProcessGenerationPinnedHotkeys(),
          outside.supportsProcessGenerationPinnedTypeActions(),
          outside.supportsProcessGenerationPinnedClicks(), outside.supportsStatelessClickVariants(),
          outside.supportsTargetedClickAccessibilityValueDelivery(),
          outside.supportsExactWindowTargetedKeyboard(), outside.supportsClipboardGuardedExactWindowHotkeys(),
          outside.supportsPreparedClipboardGuardedExactWindowHotkeys(),
          outside.supportsExactWindowFocusedElementFocus(), outside.supportsExactWindowPixelFocusTyping(),
          outside.supportsForegroundModifierClick(), outside.supportsForegroundModifierClickSnapshotLease(),
          outside.supportsRequestPinnedExactWindowScrollReceipt(),
          outside.supportsBackgroundCoordinateScroll()})
        EXPECT_TRUE(flag);
    // Exact-window typing reports composite delivery truthfully.
    EXPECT_TRUE(outside.supportsExactWindowCompositeTypeDelivery());
    EXPECT_EQ(outside.exactWindowTargetedKeyboardUnavailableReason(), std::nullopt);
    EXPECT_EQ(outside.exactWindowCompositeTypeDeliveryUnavailableReason(), std::nullopt);
    EXPECT_EQ(outside.exactWindowPixelFocusTypingUnavailableReason(), std::nullopt);
    EXPECT_EQ(outside.foregroundModifierClickUnavailableReason(), std::nullopt);
    EXPECT_NE(outside.loggingService(), nullptr);
    EXPECT_EQ(outside.elementDetectionService()->snapshotManager(), snapshots);
    EXPECT_EQ(outside.elementDetectionService()->axTreeCache()->ttl(), 1.5);
    EXPECT_EQ(&outside.operationLaneCoordinator(), &DesktopOperationLaneCoordinator::shared());
    EXPECT_EQ(outside.processStartIdentityProvider()(pid), SystemIdentityResolver::processStartIdentity(pid));
    EXPECT_EQ(outside.processStartIdentityProvider()(0), std::nullopt);
    const WindowMutationIdentity pinned{documentID, pid, generation, Rect(100, 80, 640, 480), false};
    EXPECT_TRUE(outside.exactWindowIdentityValidator()(pinned, Rect(100, 80, 640, 480)));
    EXPECT_FALSE(outside.exactWindowIdentityValidator()(pinned, Rect(100, 80, 641, 480)));
}

TEST_F(UIAutomationServiceTest, TheInputCollaboratorsAreTheGivenOnesElseDefaultsOverTheFacadesLanes) {
    const auto facade = makeFacade();
    EXPECT_NE(std::dynamic_pointer_cast<ActionInputDriver>(facade->actionInputDriver()), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<AutomationElementResolver>(facade->automationElementResolver()),
              nullptr);
    ASSERT_NE(facade->desktopOperationExecutor(), nullptr);
    EXPECT_EQ(&facade->desktopOperationExecutor()->laneCoordinator(), &operationLanes.coordinator());
    EXPECT_EQ(facade->desktopOperationExecutor()->logger().category(), "DesktopOperationExecutor");

    EXPECT_NE(std::dynamic_pointer_cast<SyntheticInputDriver>(facade->syntheticInputDriver()), nullptr);
    ASSERT_NE(facade->clickService(), nullptr);
    EXPECT_NE(facade->hotkeyService(), nullptr);
    EXPECT_EQ(facade->clickService()->syntheticInputDriver(), facade->syntheticInputDriver());
    EXPECT_EQ(facade->clickService()->desktopOperationExecutor(), facade->desktopOperationExecutor());
    EXPECT_EQ(facade->clickService()->snapshotManager(), facade->snapshotManager());

    const auto driver = std::make_shared<ActionInputDriver>();
    const auto synthetic = std::make_shared<SyntheticInputDriver>();
    const auto resolver = std::make_shared<AutomationElementResolver>();
    const auto executor = std::make_shared<DesktopOperationExecutor>();
    std::optional<HotkeyServiceFactoryContext> handed;
    std::shared_ptr<HotkeyService> made;
    const auto factory = [&](const HotkeyServiceFactoryContext& context) {
        handed = context;
        made = std::make_shared<HotkeyService>(policy(), [] { return true; });
        return made;
    };
    const UIAutomationService given(
        snapshots, nullptr, SearchPolicy::balanced, policy(), driver, synthetic, resolver, nullptr, factory,
        std::make_shared<NoopAutomationFeedbackClient>(), nullptr, nullptr, nullptr, nullptr, nullptr,
        nullptr, nullptr, operationLanes.coordinator(), executor, detection);
    EXPECT_EQ(given.actionInputDriver(), driver);
    ASSERT_TRUE(handed);
    EXPECT_EQ(handed->desktopOperationExecutor, executor);
    EXPECT_TRUE(handed->operationFinalizer);
    ASSERT_TRUE(handed->processStartIdentityProvider);
    EXPECT_EQ(handed->processStartIdentityProvider(pid), SystemIdentityResolver::processStartIdentity(pid));
    EXPECT_EQ(given.hotkeyService(), made);
    EXPECT_EQ(given.syntheticInputDriver(), synthetic);
    EXPECT_EQ(given.clickService()->syntheticInputDriver(), synthetic);
    EXPECT_EQ(given.clickService()->desktopOperationExecutor(), executor);
    EXPECT_EQ(given.automationElementResolver(), resolver);
    EXPECT_EQ(given.desktopOperationExecutor(), executor);
}

TEST_F(UIAutomationServiceTest, WithoutAStoreTheFacadeAndItsClickServiceShareOneOnDiskStore) {
    const UIAutomationService facade(nullptr, nullptr, SearchPolicy::balanced, policy(),
                                     std::make_shared<NoopAutomationFeedbackClient>());
    EXPECT_NE(std::dynamic_pointer_cast<SnapshotManager>(facade.snapshotManager()), nullptr);
    EXPECT_EQ(facade.clickService()->snapshotManager(), facade.snapshotManager());
}

TEST_F(UIAutomationServiceTest, GivenReadersAreKept) {
    std::int64_t asked = 0;
    const UIAutomationService facade(
        snapshots, nullptr, SearchPolicy::balanced, policy(), nullptr, nullptr, nullptr,
        [&](const AutomationElementRepresenting&) -> std::optional<std::string> { return "given"; }, nullptr,
        std::make_shared<NoopAutomationFeedbackClient>(), nullptr, nullptr, nullptr, nullptr, nullptr,
        [&](const WindowMutationIdentity&, const Rect&) { return ++asked > 0; },
        [](std::int32_t) -> std::optional<std::uint64_t> { return 7; });
    platform::MainActor::run([&] {
        const AutomationElement element(ulmark::Element(*desktop.element(pid, "bold")));
        EXPECT_EQ(facade.elementMutationValueReader()(element), "given");
    });
    EXPECT_EQ(facade.processStartIdentityProvider()(pid), 7u);
    EXPECT_TRUE(facade.exactWindowIdentityValidator()(WindowMutationIdentity{}, Rect()));
    EXPECT_EQ(asked, 1);
}

// ---- The visual-feedback target ---------------------------------------------------------------

TEST_F(UIAutomationServiceTest, VisualFeedbackFollowsTheSnapshotsWindowElseTheFrontmostOne) {
    const auto facade = makeFacade();
    const VisualizerTargetWindow document{pid, documentID, Rect(100, 80, 640, 480)};
    EXPECT_EQ(facade->visualizerTargetWindow(std::nullopt), document);
    EXPECT_EQ(facade->visualizerTargetWindow("not-a-snapshot"), document);

    const std::string snapshot = snapshots->createSnapshot();
    EXPECT_EQ(facade->visualizerTargetWindow(snapshot), document) << "a snapshot without a result";
    facade->detectElements({}, snapshot, byProcess(pid));
    EXPECT_EQ(facade->visualizerTargetWindow(snapshot), document);

    // A window that moved is found at its current frame; one that closed at its captured bounds.
    const auto ax = desktop.backends().ax;
    ASSERT_EQ(ax->setAttributeValue(*desktop.windowElement(documentID), "AXPosition",
                                    platform::Value::box(platform::ValueBox::point({150, 90}))),
              0);
    EXPECT_EQ(facade->visualizerTargetWindow(snapshot)->frame, Rect(150, 90, 640, 480));
    desktop.closeWindow(documentID);
    EXPECT_EQ(facade->visualizerTargetWindow(snapshot), document);
    EXPECT_EQ(facade->visualizerTargetWindow(std::nullopt), std::nullopt) << "the frontmost shows no window";
}

TEST_F(UIAutomationServiceTest, AHiddenOrInactiveFrontmostApplicationGivesNoTarget) {
    const auto facade = makeFacade();
    ASSERT_TRUE(facade->visualizerTargetWindow(std::nullopt).has_value());
    const auto application = platform::workspace::backend()->runningApplication(pid);
    ASSERT_TRUE(application->hide());
    EXPECT_EQ(VisualizerTargetWindowResolver::frontmostWindow(), std::nullopt);
    EXPECT_EQ(VisualizerTargetWindowResolver::target(std::nullopt), std::nullopt);
    WindowContext partial = byProcess(pid);
    partial.windowID = documentID;
    EXPECT_EQ(VisualizerTargetWindowResolver::target(partial), std::nullopt);
    partial.windowBounds = Rect(1, 2, 3, 4);
    partial.windowID = std::int64_t{1} << 40;
    EXPECT_EQ(VisualizerTargetWindowResolver::target(partial), std::nullopt);
}

} // namespace
} // namespace tovik::automation
