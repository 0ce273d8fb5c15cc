/*
 * Gives each test a simulated desktop, a store holding one snapshot of it, and a factory for type
 * services that act on it. Setup loads the scene, reads the window's and process's identities from
 * the live desktop, and only then builds the snapshot from them, so the stored identities match
 * what a service finds. Tests pick an input strategy, ask for a service, and check the key events
 * posted to the desktop and the finalizer count. The helpers that read elements directly do so
 * outside every element domain. Teardown drains detached reads while the desktop still exists.
 */
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventPosting.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/AutomationElement.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureCoordinateContext.hpp"
#include "TovikAutomationKit/TypingService/TypeServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation::testing {

// The demo desktop (Notes with its focused field "greeting" reading "Hello world", and Viewer),
// lanes in a temporary directory, and a snapshot of Notes' window holding the greeting field.
class TypeServiceDemoTest : public ::testing::Test {
protected:
    static constexpr const char* kDemoSnapshot = "ps1_00000000000000000000000000007e57";

    // The order matters: the window is looked up by the Notes pid, its bounds and identity by the
    // window ID, and detection() reads all of these fields, so the store has to come last.
    void SetUp() override {
        // The scene must yield Notes first and Viewer second. With fewer applications at() throws,
        // which fails the test here.
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        windowID = *desktop.windowID(notes, "untitled");
        windowBounds = *desktop.windowFrame(windowID);
        windowIdentity = *SystemIdentityResolver::windowMutationIdentity(windowID);
        generation = *SystemIdentityResolver::processStartIdentity(notes);
        store = InMemorySnapshotManager::containing(detection(), {600, 25, false, false}, nullptr);
    }

    // A late read on the worker lanes ends before the desktop goes away.
    void TearDown() override { detachedReads.drain(); }

    // The name must belong to an element of Notes, because the lookup result is dereferenced
    // unchecked. The frame is read anew at each call, so it follows a field that a test has moved.
    platform::Rect liveFrame(const std::string& name) const {
        return *ulmark::testing::outsideEveryDomain(
            [&] { return AutomationElement(ulmark::Element(*desktop.element(notes, name))).frame(); });
    }

    // Window ID and role have to be present in the reading, as both are dereferenced. Title,
    // identifier and frame are passed on just as they were read.
    FocusedElementIdentity greetingReceipt() const {
        const auto snapshot = ulmark::testing::outsideEveryDomain([&] {
            return DetachedExactWindowFocusReader::read(*desktop.element(notes, "greeting"), notes,
                                                        std::nullopt);
        });
        return FocusedElementIdentity{notes,           *snapshot->windowID,  *snapshot->role,
                                      snapshot->title, snapshot->identifier, snapshot->frame};
    }

    // Joins the window identity and bounds recorded in setup with a receipt read now. After a test
    // moves the window, the bounds are still the old ones unless it updates windowBounds.
    UIAutomationTarget::ExactWindow greetingWindow() const {
        return UIAutomationTarget::ExactWindow(windowIdentity, windowBounds, greetingReceipt());
    }

    // Requires the fields filled by setup. The greeting's frame is read live, while the window's
    // details are those recorded earlier.
    ElementDetectionResult detection() const {
        DetectedElement greeting;
        greeting.id = "greeting";
        greeting.type = ElementType::textField;
        // As inspection labels a field that has no name of its own: by its text.
        greeting.label = "Hello world";
        greeting.value = "Hello world";
        greeting.bounds = liveFrame("greeting");
        greeting.isEnabled = true;
        greeting.attributes = {{"role", "AXTextField"}};
        DetectedElements elements;
        elements.textFields = {greeting};
        WindowContext context;
        context.applicationName = "Notes";
        context.applicationBundleId = "com.example.Notes";
        context.applicationProcessId = notes;
        context.applicationProcessStartIdentity = generation;
        context.windowTitle = "Untitled";
        context.windowID = windowID;
        context.windowBounds = windowBounds;
        context.windowMutationIdentity = windowIdentity;
        return ElementDetectionResult{kDemoSnapshot, "", elements,
                                      DetectionMetadata(0.1, 1, "Ulmark", {}, context, false)};
    }

    // A store whose snapshot was captured from Notes' window at its bounds, so the snapshot's
    // pixels have authority over that window.
    std::shared_ptr<InMemorySnapshotManager> storeWithWindowPixels() const {
        ElementDetectionResult withPixels = detection();
        CaptureCoordinateContext coordinates;
        coordinates.referenceID = kDemoSnapshot;
        coordinates.logicalBounds = windowBounds;
        // The image is as large as the window in logical units, so the scale is one to one: in a
        // 400 by 300 window, image offset (10, 20) is window offset (10, 20).
        coordinates.deliveredImageSize = platform::Size{windowBounds.width(), windowBounds.height()};
        coordinates.window =
            CaptureCoordinateContext::WindowIdentity{windowID, "Untitled", 0, std::nullopt, std::nullopt};
        // The fixture's own store is untouched. A test that wants these pixels assigns the
        // returned store to `store` before it calls service().
        withPixels.metadata.captureCoordinateContext = coordinates;
        return InMemorySnapshotManager::containing(withPixels, {600, 25, false, false}, nullptr);
    }

    // Only the strategy passed in carries a value; every other optional setting stays unset, so no
    // override competes with it.
    UIInputPolicy policy(UIInputStrategy strategy) const {
        return UIInputPolicy(strategy, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                             std::nullopt, {});
    }

    // The store, policy, executor and finalizer set here replace whatever the caller put in those
    // parts; the other parts pass through. The store is taken at the time of the call, so a later
    // assignment to `store` does not reach a service already made.
    std::shared_ptr<TypeService> service(UIInputStrategy strategy, TypeServiceParts parts = {}) {
        parts.snapshotManager = store;
        parts.inputPolicy = policy(strategy);
        parts.desktopOperationExecutor = executor;
        // Captures the fixture, so the service must not run its finalizer after the fixture is
        // gone.
        parts.operationFinalizer = [this] { ++finalized; };
        return parts.make();
    }

    // Keeps posting order and counts down and up separately: one full key press gives two entries.
    // Mouse and other event types are dropped.
    std::vector<platform::cg::EventPosting> keyPostings() const {
        std::vector<platform::cg::EventPosting> keys;
        for (const auto& posting : desktop.postedEvents())
            if (posting.event.type() == platform::cg::EventType::keyDown ||
                posting.event.type() == platform::cg::EventType::keyUp)
                keys.push_back(posting);
        return keys;
    }

    platform::sim::Desktop desktop;
    // Declared after the desktop because it is initialized from it. Members are destroyed in
    // reverse order, so this goes away while the desktop is still alive.
    platform::ScopedBackends backends{desktop.backends()};
    // The detached reads of whatever a test makes never meet a real-clock deadline.
    HeldDetachedReads detachedReads;
    platform::testing::TempDir lanes;
    // Needs the temporary directory's path, so `lanes` has to be declared before it, and the
    // executor after it.
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<const DesktopOperationExecutor> executor = std::make_shared<DesktopOperationExecutor>(
        platform::log::Logger("app.tovik.core", "DesktopOperationExecutor"), coordinator);
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    std::uint32_t windowID = 0;
    platform::Rect windowBounds;
    WindowMutationIdentity windowIdentity;
    std::uint64_t generation = 0;
    std::shared_ptr<InMemorySnapshotManager> store;
    // Shared by all services that service() makes in one test, so with several services it holds
    // their total.
    std::int64_t finalized = 0;
};

} // namespace tovik::automation::testing
