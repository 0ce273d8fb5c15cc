#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/AccessibilityReading/ManualDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitCaptureGate.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace {

using platform::Rect;
using CaptureGate = ScreenCaptureKitCaptureGate;

UIInputPolicy elementLookupPolicy() {
    return UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                         std::nullopt, std::nullopt, {});
}

// The demo desktop: Notes' "Untitled" (window 101) in front, Viewer behind it. The wait's clock
// moves only when the wait pauses. Captures go through a capture gate of the test's own.
class ElementLookupTest : public ::testing::Test {
protected:
    // Runs `work` with the test's capture gate: lock files and coordinator in the test's directory
    // (the process's gate sits in the user's temporary directory, where every test process of the
    // machine would wait for one another on the real clock), the owner claim answered by a fixed
    // receipt of this process, and no settle pause.
    template <typename F> auto withTestCaptureGate(F work) {
        return CaptureGate::coordinationOverride().withValue(captureCoordination, [&] {
            return CaptureGate::processOwnerClaimOverride().withValue(ownerClaim, [&] {
                return CaptureGate::postCaptureSettleOverride().withValue(
                    CaptureGate::SettleTiming::immediate(), work);
            });
        });
    }

    void SetUp() override {
        scenePids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = scenePids.at(0);
        facade = std::make_shared<UIAutomationService>(snapshots, nullptr, SearchPolicy::balanced,
                                                       elementLookupPolicy(),
                                                       std::make_shared<NoopAutomationFeedbackClient>());
        facade->setElementLookupTiming({[clock = clock] { return *clock; },
                                        [clock = clock, pauses = pauses](std::chrono::nanoseconds pause) {
                                            pauses->push_back(pause);
                                            *clock += pause;
                                        }});
    }

    std::string notFound(const std::function<void()>& find) {
        try {
            find();
        } catch (const TovikError& error) {
            if (const auto* missing = error.as<TovikError::ElementNotFound>())
                return missing->text;
            return "other: " + error.localizedDescription();
        }
        return "found";
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    platform::testing::TempDir storage;
    std::shared_ptr<InMemorySnapshotManager> snapshots = std::make_shared<InMemorySnapshotManager>(
        InMemorySnapshotManager::Options(600, 25, false, true),
        std::make_shared<DesktopMutationWatermarkStore>(storage.path()));
    std::shared_ptr<platform::ContinuousClock::time_point> clock =
        std::make_shared<platform::ContinuousClock::time_point>(platform::ContinuousClock::now());
    std::shared_ptr<std::vector<std::chrono::nanoseconds>> pauses =
        std::make_shared<std::vector<std::chrono::nanoseconds>>();
    const CaptureGate::OwnerClaim ownerClaim = [] {
        return CaptureGate::OwnerReceipt{1, static_cast<std::int32_t>(::getpid()), 1, "sha256:x",
                                         std::nullopt};
    };
    const CaptureGate::Coordination captureCoordination{
        storage.path("sckit-operation.lock"),
        ScreenCaptureKitOperationCoordinator::make(storage.path("sckit-capture.lock"),
                                                   std::make_shared<ManualDetectionClock>())};
    std::shared_ptr<UIAutomationService> facade;
    std::vector<std::int32_t> scenePids;
    std::int32_t notes = 0;
};

TEST_F(ElementLookupTest, FindElementMatchesLabelsValuesIdentifiersAndTypesOfAFreshCapture) {
    withTestCaptureGate([&] {
        const DetectedElement save = facade->findElement(UIElementSearchCriteria::label("SAVE"), "Notes");
        EXPECT_EQ(save.type, ElementType::button);
        EXPECT_EQ(save.label, "Save");
        // A value counts for a label query.
        EXPECT_EQ(facade->findElement(UIElementSearchCriteria::label("hello WORLD"), std::nullopt).type,
                  ElementType::textField);
        EXPECT_EQ(facade->findElement(UIElementSearchCriteria::identifier(save.id), "Notes"), save);
        EXPECT_EQ(facade->findElement(UIElementSearchCriteria::type("TextField"), std::nullopt).type,
                  ElementType::textField);

        std::string shouted = save.id;
        for (char& c : shouted)
            c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(
            notFound([&] { facade->findElement(UIElementSearchCriteria::identifier(shouted), "Notes"); }),
            "element with ID '" + shouted + "' in Notes");
        EXPECT_EQ(
            notFound([&] { facade->findElement(UIElementSearchCriteria::label("Quux Zork"), std::nullopt); }),
            "element with label 'Quux Zork' in screen");
        EXPECT_EQ(notFound([&] { facade->findElement(UIElementSearchCriteria::type("Dialog"), "Notes"); }),
                  "element of type 'Dialog' in Notes");
        // An empty label names nothing rather than the first element.
        EXPECT_EQ(notFound([&] { facade->findElement(UIElementSearchCriteria::label(""), "Notes"); }),
                  "element with label '' in Notes");
        // The application's own failure passes unchanged.
        EXPECT_NE(notFound([&] {
                      facade->findElement(UIElementSearchCriteria::label("Save"), "NoSuchApp");
                  }).rfind("other: ", 0),
                  std::string::npos);
    });
    // The captures took the test's gate, never the one every process of the user shares.
    EXPECT_TRUE(std::filesystem::exists(storage.path("sckit-operation.lock")));
}

// "Hello world" and "Row 3" hold a space, and every text the empty string: a blank query names
// nothing, in a fresh capture or in the live tree.
TEST_F(ElementLookupTest, ABlankQueryMatchesNothingInACaptureOrTheLiveTree) {
    withTestCaptureGate([&] {
        for (const std::string blank : {" ", "  ", " \t\n"}) {
            SCOPED_TRACE("'" + blank + "'");
            EXPECT_EQ(
                notFound([&] { facade->findElement(UIElementSearchCriteria::label(blank), std::nullopt); }),
                "element with label '" + blank + "' in screen");
            EXPECT_EQ(notFound([&] { facade->findElement(UIElementSearchCriteria::label(blank), "Notes"); }),
                      "element with label '" + blank + "' in Notes");
        }
        for (const std::string blank : {"", " ", " \t\n"}) {
            SCOPED_TRACE("'" + blank + "'");
            const WaitForElementResult live =
                facade->waitForElement(ClickTarget::query(blank), 0.1, std::nullopt);
            EXPECT_FALSE(live.found);
            EXPECT_EQ(live.element, std::nullopt);
        }
    });
}

TEST_F(ElementLookupTest, AWaitTriesTheSnapshotBeforeAnyLiveSearch) {
    withTestCaptureGate([&] {
        const std::string snapshot = snapshots->createSnapshot();
        WindowContext context;
        context.applicationProcessId = notes;
        facade->detectElements({}, snapshot, context);
        const DetectedElement stored = facade->findElement(UIElementSearchCriteria::label("Save"), "Notes");

        desktop.clearCallLog();
        const WaitForElementResult inSnapshot =
            facade->waitForElement(ClickTarget::query("Save"), 5, snapshot);
        EXPECT_TRUE(inSnapshot.found);
        ASSERT_TRUE(inSnapshot.element);
        EXPECT_EQ(inSnapshot.element->id, stored.id);
        EXPECT_EQ(inSnapshot.waitTime, 0);
        EXPECT_TRUE(inSnapshot.warnings.empty());
        EXPECT_TRUE(desktop.callLog().empty()) << "no live search";

        const WaitForElementResult byId =
            facade->waitForElement(ClickTarget::elementId(stored.id), 5, snapshot);
        EXPECT_TRUE(byId.found);
        EXPECT_EQ(byId.element->label, "Save");
    });
}

TEST_F(ElementLookupTest, AQueryFoundOnlyLiveAnswersTheSynthesisedElement) {
    withTestCaptureGate([&] {
        const WaitForElementResult live =
            facade->waitForElement(ClickTarget::query("row 3"), 5, std::nullopt);
        ASSERT_TRUE(live.found);
        ASSERT_TRUE(live.element);
        EXPECT_EQ(live.element->id, "wait_found");
        EXPECT_EQ(live.element->type, ElementType::other);
        EXPECT_EQ(live.element->label, "Row 3");
        EXPECT_EQ(live.element->bounds, Rect(132, 454, 680, 24));
        EXPECT_TRUE(live.element->isEnabled);
        EXPECT_EQ(live.element->value, std::nullopt);
        EXPECT_TRUE(pauses->empty());
    });
}

TEST_F(ElementLookupTest, TheLiveSearchExaminesTheDeepestLevelAndReportsTheBranchesItCut) {
    withTestCaptureGate([&] {
        // A chain of groups from depth 2 down to 9, its level-8 group titled "Edge", its level-9 one
        // "Abyss"; then a button at depth 2.
        platform::sim::Desktop::NodeSpec chain{
            .name = "g9", .role = "AXGroup", .title = "Abyss", .frame = Rect(0, 0, 10, 10)};
        for (int level = 8; level >= 2; --level) {
            platform::sim::Desktop::NodeSpec parent{.name = "g" + std::to_string(level),
                                                    .role = "AXGroup",
                                                    .title = level == 8 ? "Edge" : "Group",
                                                    .frame = Rect(0, 0, 10, 10)};
            parent.children.push_back(chain);
            chain = parent;
        }
        platform::sim::Desktop::NodeSpec target{
            .name = "target", .role = "AXButton", .title = "Target", .frame = Rect(20, 40, 60, 24)};
        platform::sim::Desktop::AppSpec deep;
        deep.name = "Deep";
        deep.windows.push_back(platform::sim::Desktop::WindowSpec{
            .name = "w", .title = "Deep", .frame = Rect(0, 0, 4000, 3000), .children = {chain, target}});
        // The only application left, so it is the one the live search walks.
        for (const std::int32_t other : scenePids)
            desktop.quit(other);
        desktop.activate(desktop.launch(deep));

        const WaitForElementResult edge = facade->waitForElement(ClickTarget::query("edge"), 1, std::nullopt);
        ASSERT_TRUE(edge.found);
        EXPECT_EQ(edge.element->label, "Edge");
        EXPECT_TRUE(edge.warnings.empty());
        // Below the deepest level nothing is examined, and the cut is reported with the later hit.
        const WaitForElementResult found =
            facade->waitForElement(ClickTarget::query("target"), 1, std::nullopt);
        ASSERT_TRUE(found.found);
        EXPECT_EQ(found.element->bounds, Rect(20, 40, 60, 24));
        EXPECT_EQ(found.warnings, std::vector<std::string>{"depth_limit"});
        const WaitForElementResult abyss =
            facade->waitForElement(ClickTarget::query("abyss"), 0.1, std::nullopt);
        EXPECT_FALSE(abyss.found);
        EXPECT_TRUE(abyss.warnings.empty());
    });
}

TEST_F(ElementLookupTest, AMissReportsTheRequestedTimeoutAndPausesBetweenAttempts) {
    withTestCaptureGate([&] {
        const WaitForElementResult miss =
            facade->waitForElement(ClickTarget::query("Quux Zork"), 0.35, std::nullopt);
        EXPECT_FALSE(miss.found);
        EXPECT_EQ(miss.waitTime, 0.35);
        EXPECT_TRUE(miss.warnings.empty());
        EXPECT_EQ(*pauses, std::vector<std::chrono::nanoseconds>(4, std::chrono::milliseconds(100)));

        pauses->clear();
        const WaitForElementResult unsnapshotted =
            facade->waitForElement(ClickTarget::elementId("elem_1"), 0.2, std::nullopt);
        EXPECT_FALSE(unsnapshotted.found);
        EXPECT_EQ(pauses->size(), 2U);

        // No lookup at all: a point needs no element, a passed or meaningless time-out allows none.
        pauses->clear();
        desktop.clearCallLog();
        EXPECT_EQ(facade->waitForElement(ClickTarget::coordinates({5, 5}), 1, std::nullopt),
                  WaitForElementResult(true, std::nullopt, 0, {}));
        EXPECT_EQ(facade->waitForElement(ClickTarget::query("Save"), -1, std::nullopt),
                  WaitForElementResult(false, std::nullopt, -1, {}));
        EXPECT_EQ(facade->waitForElement(ClickTarget::query("Save"), std::nan(""), std::nullopt),
                  WaitForElementResult(false, std::nullopt, 0, {}));
        EXPECT_TRUE(pauses->empty());
        EXPECT_TRUE(desktop.callLog().empty());

        // A time-out beyond the clock's reach is no time-out at all.
        const WaitForElementResult endless = facade->waitForElement(
            ClickTarget::query("row 3"), std::numeric_limits<double>::infinity(), std::nullopt);
        EXPECT_TRUE(endless.found);
        EXPECT_TRUE(facade->waitForElement(ClickTarget::query("row 3"), 1e300, std::nullopt).found);
    });
}

// The live search of an application whose accessibility does not answer holds only that
// application's lane: the main actor stays free, and the attempt ends as a miss once the search's
// budget has passed on the read-budget clock. Once the application answers again, it is searched
// as before.
TEST_F(ElementLookupTest, AHungApplicationsLiveSearchIsAMissWhileTheMainActorStaysFree) {
    desktop.setHangScope(notes, platform::sim::HangScope::accessibility);
    desktop.setHung(notes, true);
    const platform::ScopeExit release([&] { desktop.setHung(notes, false); });
    auto wait = platform::Task<WaitForElementResult>::detached(
        [this] { return facade->waitForElement(ClickTarget::query("row 3"), 0.05, std::nullopt); });
    desktop.waitUntilBlocked(notes, 1);
    EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7);
    EXPECT_FALSE(wait.isFinished());
    desktop.readBudgetClock()->advance(std::chrono::hours(1));
    const WaitForElementResult miss = wait.value();
    EXPECT_FALSE(miss.found);
    EXPECT_EQ(miss.element, std::nullopt);
    EXPECT_EQ(miss.waitTime, 0.05);
    EXPECT_EQ(*pauses, std::vector<std::chrono::nanoseconds>{std::chrono::milliseconds(100)});

    desktop.setHung(notes, false);
    const WaitForElementResult found = facade->waitForElement(ClickTarget::query("row 3"), 5, std::nullopt);
    ASSERT_TRUE(found.found);
    EXPECT_EQ(found.element->label, "Row 3");
}

} // namespace
} // namespace tovik::automation
