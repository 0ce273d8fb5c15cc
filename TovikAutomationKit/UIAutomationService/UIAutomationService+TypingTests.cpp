#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopTargetPlanning/DesktopTargetIdentityError.hpp"
#include "TovikAutomationKit/ElementDetection/ElementDetectionTimeoutRunner.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {
namespace ui_automation_service_typing_tests {
namespace {

using Delivery = DesktopActionOutcome::Delivery;
constexpr std::uint32_t kFacadeTypingUntitled = 101;

// What the feedback client was asked to show.
class TypingFeedbackRecorder final : public AutomationFeedbackClient {
public:
    struct Shown {
        std::vector<std::string> keys;
        double duration = 0;
        TypingCadence cadence = TypingCadence::fixed(0);
        bool masked = false;
    };
    bool showTypingFeedback(std::vector<std::string> keys, double duration, TypingCadence cadence,
                            bool masksTypedText, std::optional<VisualizerTargetWindow>) override {
        shown.push_back({std::move(keys), duration, cadence, masksTypedText});
        return true;
    }
    std::vector<Shown> shown;
};

// The demo desktop (Notes with its focused "greeting" reading "Hello world", Viewer) and a facade
// with the host's background-first input policy.
class UIAutomationServiceTypingTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        backends.emplace(desktop.backends());
        notesStart = *SystemIdentityResolver::processStartIdentity(notes);
        facade = std::make_shared<UIAutomationService>(
            snapshots, nullptr, SearchPolicy::balanced,
            UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, UIInputStrategy::actionOnly, UIInputStrategy::actionOnly, {}),
            nullptr, nullptr, nullptr, nullptr, nullptr, feedback, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, nullptr, coordinator);
    }
    void TearDown() override {
        if (const auto start = SystemIdentityResolver::processStartIdentity(notes))
            ElementDetectionTimeoutRunner::runDetached(notes, start, 30.0, std::nullopt, [] { return true; });
    }

    ExactWindowKeyboardTarget greetingTarget(platform::Rect frame = platform::Rect(132, 130, 480, 28)) const {
        const auto identity = *SystemIdentityResolver::windowMutationIdentity(kFacadeTypingUntitled);
        return ExactWindowKeyboardTarget{identity, *identity.capturedBounds,
                                         FocusedElementIdentity{notes, kFacadeTypingUntitled, "AXTextField",
                                                                std::nullopt, std::nullopt, frame}};
    }

    template <typename F> std::exception_ptr failureOf(F&& run) {
        try {
            run();
            ADD_FAILURE() << "no error";
        } catch (...) {
            return std::current_exception();
        }
        return nullptr;
    }

    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
    std::uint64_t notesStart = 0;
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<InMemorySnapshotManager> snapshots = std::make_shared<InMemorySnapshotManager>(
        InMemorySnapshotManager::Options(600, 25, false, false), nullptr);
    std::shared_ptr<TypingFeedbackRecorder> feedback = std::make_shared<TypingFeedbackRecorder>();
    std::shared_ptr<UIAutomationService> facade;
};

TEST(UIAutomationServiceKeySequence, ClearsKeysAndCharactersBecomeDisplayKeys) {
    EXPECT_EQ(UIAutomationService::keySequence(
                  {TypeAction::clear(), TypeAction::text("ab"), TypeAction::key(SpecialKey::return_)}),
              (std::vector<std::string>{"{cmd+a}", "{delete}", "a", "b", "{return}"}));
    EXPECT_EQ(UIAutomationService::keySequence({TypeAction::key(SpecialKey::forwardDelete),
                                                TypeAction::key(SpecialKey::capsLock),
                                                TypeAction::key(SpecialKey::pageDown)}),
              (std::vector<std::string>{"{forward_delete}", "{caps_lock}", "{pagedown}"}));
    EXPECT_EQ(
        UIAutomationService::keySequence({TypeAction::text("e\xCC\x81\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD")}),
        (std::vector<std::string>{"e\xCC\x81", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}));
    EXPECT_TRUE(UIAutomationService::keySequence({TypeAction::text("")}).empty());
}

TEST_F(UIAutomationServiceTypingTest, TheFocusedFieldOfABackgroundWindowIsRewrittenAndConfirmed) {
    desktop.activate(viewer);
    const auto done = platform::MainActor::run([&] {
        return facade->typeActionsWithOutcome({TypeAction::clear(), TypeAction::text("Bye")},
                                              TypingCadence::fixed(0), std::nullopt, greetingTarget());
    });
    EXPECT_EQ(desktop.text(notes, "greeting"), "Bye");
    EXPECT_EQ(done.payload, (TypeResult{3, 0, 0}));
    ASSERT_TRUE(done.outcome);
    EXPECT_EQ(*done.outcome,
              DesktopActionOutcome::confirmedChange(
                  DesktopActionOutcome::Route::local,
                  Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
                  DesktopActionOutcome::DispatchUnitCount::make(4)));
    EXPECT_TRUE(done.targetIdentity.has_value());
    EXPECT_EQ(desktop.frontmostPid(), viewer);
    // Background typing shows nothing.
    EXPECT_TRUE(feedback->shown.empty());
}

TEST_F(UIAutomationServiceTypingTest, EachFormRefusesWhatItCannotProveBeforeTyping) {
    const std::vector<TypeAction> actions{TypeAction::text("x")};
    const auto cadence = TypingCadence::fixed(0);
    EXPECT_EQ(platform::localizedDescriptionOf(failureOf([&] {
                  facade->typeActions(actions, cadence, std::nullopt, ApplicationProcessIdentity{0, 1});
              })),
              "Target PID must be positive.");
    EXPECT_EQ(platform::localizedDescriptionOf(failureOf([&] {
                  facade->typeActionsWithOutcome(actions, cadence, std::nullopt,
                                                 ApplicationProcessIdentity{notes, notesStart + 1});
              })),
              TovikError::invalidInput(
                  std::string("Background typing target process exited or changed process generation"))
                  .localizedDescription());
    auto identity = greetingTarget().windowIdentity;
    const platform::Rect moved = identity.capturedBounds->offsetBy(1, 0);
    EXPECT_EQ(
        platform::localizedDescriptionOf(failureOf(
            [&] { facade->typeActionsWithOutcome(actions, cadence, std::nullopt, identity, moved); })),
        TovikError::snapshotStale("Exact-window receipt bounds do not match the captured window identity")
            .localizedDescription());
    // A receipt whose centre lies outside the window.
    const auto outside = greetingTarget(platform::Rect(-1000, -1000, 10, 10));
    EXPECT_NE(platform::localizedDescriptionOf(failureOf([&] {
                  facade->typeActionsWithOutcome(actions, cadence, std::nullopt, outside);
              })).find("outside the exact target window"),
              std::string::npos);
    EXPECT_EQ(desktop.text(notes, "greeting"), "Hello world");
}

TEST_F(UIAutomationServiceTypingTest, UntargetedTypingShowsItsKeysAndReportsNoTarget) {
    desktop.activate(notes);
    const auto done = platform::MainActor::run([&] {
        return facade->typeActionsWithOutcome(
            {TypeAction::clear(), TypeAction::text("ab"), TypeAction::key(SpecialKey::return_)},
            TypingCadence::fixed(0), std::nullopt);
    });
    EXPECT_EQ(done.targetIdentity, std::nullopt);
    ASSERT_EQ(feedback->shown.size(), 1U);
    EXPECT_EQ(feedback->shown.front().keys,
              (std::vector<std::string>{"{cmd+a}", "{delete}", "a", "b", "{return}"}));
    EXPECT_EQ(feedback->shown.front().duration, 2.0);
    EXPECT_FALSE(feedback->shown.front().masked);

    feedback->shown.clear();
    (void)platform::MainActor::run([&] {
        return facade->typeActionsWithOutcome({TypeAction::text("")}, TypingCadence::fixed(0), std::nullopt);
    });
    EXPECT_TRUE(feedback->shown.empty());
}

TEST_F(UIAutomationServiceTypingTest, ASecretTypedIntoAPasswordFieldIsMaskedAndNeverLogged) {
    platform::testing::LogCapture logs(platform::log::Level::debug);
    desktop.activate(notes);
    desktop.setAttribute(*desktop.element(notes, "greeting"), "AXSubrole",
                         platform::Value::string("AXSecureTextField"));
    const std::string secret = "hunter2-secret";
    (void)platform::MainActor::run(
        [&] { return facade->typeWithOutcome(secret, std::nullopt, false, 0, std::nullopt); });
    ASSERT_EQ(feedback->shown.size(), 1U);
    EXPECT_TRUE(feedback->shown.front().masked);
    // A failed run does not reveal it either.
    (void)failureOf(
        [&] { facade->type(secret, std::string("no such field " + secret), false, 0, std::nullopt); });
    for (const auto& message : logs.messages())
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
}

} // namespace
} // namespace ui_automation_service_typing_tests
} // namespace tovik::automation
