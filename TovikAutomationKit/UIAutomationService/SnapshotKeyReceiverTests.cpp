// Keys aimed at a snapshot's focused element, through the facade on a simulated desktop: the
// element holding the focus right before the key must be the one the snapshot recorded, by its
// role and its words, not only by the receipt it shares with whatever the application drew in its
// place.

#include "TovikAutomationKit/UIAutomationService/UIAutomationService.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventField.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/NoopAutomationFeedbackClient.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopMutationWatermarkStore.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver.hpp"
#include "TovikAutomationKit/SnapshotStore/InMemorySnapshotManager.hpp"
#include "TovikAutomationKit/UIAutomationService/ExactWindowSnapshotTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/StandardErrorCode.hpp"

namespace tovik::automation {
namespace snapshot_key_receiver_tests {
namespace {

using Outcome = tovik::DesktopActionOutcome;
using Lines = std::vector<std::string>;

constexpr std::uint32_t kKeyReceiverWindow = 101;
// The field's frame on the screen: the window at (120, 90), the field 12 and 40 points in.
const platform::Rect kKeyReceiverFrame(132, 130, 400, 24);

// Form in front with one focused field, Other behind it.
constexpr const char* kKeyReceiverScene = R"({
  "displays": [{"id": 1, "bounds": [[0, 0], [1440, 900]], "visibleBounds": [[0, 25], [1440, 875]],
                "backingScaleFactor": 2, "builtIn": true}],
  "permissions": {"accessibility": true, "screenRecording": true, "postEvents": true},
  "apps": [
    {"pid": 4194305, "bundleIdentifier": "com.example.Form", "name": "Form", "frontmost": true,
     "focus": {"element": "field", "selection": [5, 0]},
     "windows": [{"id": 101, "name": "form", "title": "Form", "frame": [[120, 90], [720, 520]],
       "children": [{"name": "field", "role": "AXTextField", "frame": [[12, 40], [400, 24]],
                     "text": "Hello"}]}]},
    {"pid": 4194306, "bundleIdentifier": "com.example.Other", "name": "Other",
     "windows": [{"id": 201, "name": "other", "title": "Other", "frame": [[900, 90], [400, 300]],
       "children": []}]}
  ]
})";

// The words of the field: as the snapshot recorded them, and as the field shows them at the key.
struct KeyReceiverWords {
    std::optional<std::string> title;
    std::optional<std::string> description;
    std::optional<std::string> identifier;
};

class SnapshotKeyReceiverTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids = platform::sim::Scene::parse(kKeyReceiverScene).apply(desktop);
        form = pids.at(0);
        other = pids.at(1);
        backends.emplace(desktop.backends());
        makeFacade();
    }

    // The facade, its hot-key service made with the strategy chosen now.
    void makeFacade() {
        facade = std::make_shared<UIAutomationService>(
            snapshots, nullptr, SearchPolicy::balanced,
            UIInputPolicy(UIInputStrategy::synthOnly, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, {}),
            nullptr, nullptr, nullptr, nullptr,
            [this](const HotkeyServiceFactoryContext& context) { return hotkeyService(context); },
            std::make_shared<NoopAutomationFeedbackClient>(), nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr, nullptr, coordinator);
    }

    // Every key event posted to a process is a line of `log`; nothing is slept. A Command-A
    // under `hotkeyStrategy` selects through accessibility, `beforeSelectAll` run right before
    // the driver takes the lane.
    std::shared_ptr<HotkeyService> hotkeyService(const HotkeyServiceFactoryContext& context) {
        return std::make_shared<HotkeyService>(
            UIInputPolicy(hotkeyStrategy, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                          std::nullopt, std::nullopt, {}),
            std::make_shared<ActionInputDriver>(),
            [this](const std::string& key, platform::cg::EventFlags flags, std::int32_t pid,
                   const std::optional<UIAutomationTarget::ExactWindow>& window,
                   const BackgroundInputDriver::FocusedTextReceiverCheck& check) {
                if (beforeSelectAll)
                    beforeSelectAll();
                return BackgroundInputDriver::performFocusedTextHotkey(key, flags, pid, window, check);
            },
            [] { return true; },
            [this](const platform::cg::Event& event, std::int32_t pid) {
                log.push_back(std::string(event.type() == platform::cg::EventType::keyUp ? "up " : "down ") +
                              std::to_string(event.integerValueField(
                                  platform::cg::EventField::keyboardEventKeycode)) +
                              " @" + std::to_string(pid));
            },
            [this](const platform::cg::Event&) { log.push_back("front"); },
            HotkeyService::FrontmostApplicationResolver{}, HotkeyService::RunningApplicationResolver{},
            HotkeyService::ProcessStartIdentityProvider{}, [] { return std::int64_t{0}; },
            [](std::uint64_t) {}, [] {}, HotkeyService::BackgroundWindowPreparer{},
            context.desktopOperationExecutor, context.operationFinalizer);
    }

    WindowMutationIdentity formIdentity() const {
        const auto identity = SystemIdentityResolver::windowMutationIdentity(kKeyReceiverWindow);
        EXPECT_TRUE(identity && identity->capturedBounds);
        return *identity;
    }

    // Shows `words` on the live field, a null value where a word is absent.
    void showOnField(const KeyReceiverWords& words) {
        const auto field = desktop.element(form, "field");
        ASSERT_TRUE(field.has_value());
        const auto word = [](const std::optional<std::string>& text) {
            return text ? platform::Value::string(*text) : platform::Value();
        };
        desktop.setAttribute(*field, "AXTitle", word(words.title));
        desktop.setAttribute(*field, "AXDescription", word(words.description));
        desktop.setAttribute(*field, "AXIdentifier", word(words.identifier));
    }

    // A snapshot of Form whose focused element is the field as `words` name it (its description
    // recorded as its label); the keys' target carries its receipt.
    ExactWindowKeyboardTarget recordSnapshot(const KeyReceiverWords& words, bool only = true) {
        const WindowMutationIdentity identity = formIdentity();
        if (only)
            (void)snapshots->cleanAllSnapshots();
        snapshotId = snapshots->createSnapshot();
        ElementDetectionResult result = testing::exactWindowSnapshot(
            snapshotId, {"Form", "com.example.Form", "Form", identity, *identity.capturedBounds});
        DetectedElement field;
        field.id = "text_field_1";
        field.type = ElementType::textField;
        field.label = words.description;
        field.value = "Hello";
        field.bounds = kKeyReceiverFrame;
        field.isEnabled = true;
        field.attributes = {{"role", "AXTextField"}, {"isFocused", "true"}};
        if (words.title)
            field.attributes["title"] = *words.title;
        if (words.identifier)
            field.attributes["identifier"] = *words.identifier;
        result.elements.textFields.push_back(field);
        const FocusedElementIdentity receipt{form,           kKeyReceiverWindow, "AXTextField",
                                             words.title,    words.identifier,   kKeyReceiverFrame};
        result.metadata.windowContext = result.metadata.windowContext->replacingFocusedElement(receipt);
        snapshots->storeDetectionResult(snapshotId, result);
        return ExactWindowKeyboardTarget{identity, *identity.capturedBounds, receipt};
    }

    // The key's outcome, or its refusal: the words of a stale snapshot, with nothing sent.
    struct KeyAnswer {
        bool sent = false;
        std::string refusal;
    };
    KeyAnswer sendNamed(const std::string& keys, const ExactWindowKeyboardTarget& target, const std::string& named) {
        try {
            const auto done =
                platform::MainActor::run([&] { return facade->hotkeyWithOutcome(keys, 0, target, named); });
            EXPECT_TRUE(done.outcome.has_value());
            return KeyAnswer{true, {}};
        } catch (const tovik::DesktopActionFailure& failure) {
            EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
            EXPECT_TRUE(failure.outcome().dispatchState().is<Outcome::DispatchState::None>());
            EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::snapshotStale) << failure.message();
            return KeyAnswer{false, failure.message()};
        }
    }
    // The field's selection, read as its application shows it.
    std::optional<platform::Range> fieldSelection() const {
        const auto field = desktop.element(form, "field");
        return field ? BackgroundInputDriver::selectedTextRange(*field) : std::nullopt;
    }

    UIInputStrategy hotkeyStrategy = UIInputStrategy::synthOnly;
    std::function<void()> beforeSelectAll;
    platform::sim::Desktop desktop;
    std::optional<platform::ScopedBackends> backends;
    testing::HeldDetachedReads detachedReads;
    std::int32_t form = 0;
    std::int32_t other = 0;
    std::string snapshotId;
    Lines log;
    platform::testing::TempDir storage;
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<InMemorySnapshotManager> snapshots = std::make_shared<InMemorySnapshotManager>(
        InMemorySnapshotManager::Options(600, 25, false, true),
        std::make_shared<DesktopMutationWatermarkStore>(storage.path()));
    std::shared_ptr<UIAutomationService> facade;
};

// The application drew another field in the snapshot's field's place: the same role and frame,
// and the word the receipt holds (its identifier, or its title), so the receipt alone would take
// the key. Each is refused before any key, in front and behind, naming what holds the focus now;
// the field the snapshot saw takes the key.
TEST_F(SnapshotKeyReceiverTest, AKeyReachesOnlyTheFieldTheSnapshotNamed) {
    struct Row {
        const char* name;
        KeyReceiverWords recorded;
        KeyReceiverWords shown;
        // Empty: the key goes.
        std::string now;
    };
    const KeyReceiverWords name{"Name", "Name", "person"};
    const std::vector<Row> rows{
        {"Email with Name's identifier", name, {"Email", "Email", "person"}, R"(AXTextField "Email")"},
        {"Email's label under Name's title", {"Name", "Full name", std::nullopt},
         {"Name", "Email", std::nullopt}, R"(AXTextField "Name" labelled "Email")"},
        {"Email's label where no title was", {std::nullopt, "Name", std::nullopt},
         {std::nullopt, "Email", std::nullopt}, R"(AXTextField "Email")"},
        {"an untitled field with Name's identifier", name, {std::nullopt, std::nullopt, "person"},
         R"(AXTextField "Hello")"},
        {"a titled field where the snapshot saw none", {}, {"Email", std::nullopt, std::nullopt},
         R"(AXTextField "Email")"},
        {"Name unchanged", name, name, ""},
        {"the wordless field unchanged", {}, {}, ""},
    };
    for (const bool inFront : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (inFront ? ", in front" : ", behind"));
            desktop.activate(inFront ? form : other);
            log.clear();
            showOnField(row.recorded);
            const ExactWindowKeyboardTarget target = recordSnapshot(row.recorded);
            showOnField(row.shown);
            try {
                const auto sent = platform::MainActor::run(
                    [&] { return facade->hotkeyWithOutcome("cmd+z", 0, target); });
                EXPECT_TRUE(row.now.empty()) << "the key went";
                ASSERT_TRUE(sent.outcome.has_value());
                EXPECT_EQ(sent.outcome->state(), Outcome::State::dispatchedUnverified);
                const std::string at = " @" + std::to_string(form);
                EXPECT_EQ(log, (Lines{"down 55" + at, "down 6" + at, "up 6" + at, "up 55" + at}));
            } catch (const tovik::DesktopActionFailure& failure) {
                ASSERT_FALSE(row.now.empty()) << failure.message();
                EXPECT_EQ(failure.outcome().state(), Outcome::State::refused);
                EXPECT_TRUE(failure.outcome().dispatchState().is<Outcome::DispatchState::None>());
                EXPECT_EQ(failure.outcome().retrySafety(), Outcome::RetrySafety::safe);
                EXPECT_EQ(failure.standardErrorCode(), StandardErrorCode::snapshotStale);
                const std::string recorded =
                    SnapshotElementIdentity(*snapshots->getDetectionResult(snapshotId)->elements.findById(
                                                "text_field_1"))
                        .description();
                EXPECT_NE(failure.message().find("element text_field_1 (" + recorded + ") is now " + row.now),
                          std::string::npos)
                    << failure.message();
                EXPECT_TRUE(log.empty());
            }
        }
    }
}

// Keys whose receipt no snapshot recorded are aimed at whatever holds the focus: the receipt
// alone proves it, as before, so a field that shows it takes the key whatever its other words.
TEST_F(SnapshotKeyReceiverTest, KeysWhoseReceiptNoSnapshotRecordedKeepTheReceiptsProof) {
    const KeyReceiverWords name{"Name", "Name", "person"};
    showOnField(name);
    const ExactWindowKeyboardTarget recorded = recordSnapshot(name);
    ExactWindowKeyboardTarget bare = recorded;
    bare.focusedElement.title.reset();
    showOnField({"Email", "Email", "person"});
    const auto sent = platform::MainActor::run([&] { return facade->hotkeyWithOutcome("cmd+z", 0, bare); });
    ASSERT_TRUE(sent.outcome.has_value());
    EXPECT_EQ(sent.outcome->state(), Outcome::State::dispatchedUnverified);
    EXPECT_EQ(log.size(), 4U);
}

// Two inspections of one window recorded the same receipt of its focused field, which showed
// "Name" to the first and "Email" to the second (its label changed, its title and frame did
// not). The key names one of them: that snapshot alone tells the field, whichever is newer and
// whatever the field shows now.
TEST_F(SnapshotKeyReceiverTest, TheSnapshotTheKeyNamesDecidesItsReceiver) {
    struct Row {
        const char* name;
        bool namesTheOlder;
        KeyReceiverWords shown;
        // Empty: the key goes.
        std::string now;
    };
    const KeyReceiverWords name{"Field", "Name", std::nullopt};
    const KeyReceiverWords email{"Field", "Email", std::nullopt};
    const std::vector<Row> rows{
        {"the older names Name, Name shown", true, name, ""},
        {"the older names Name, Email shown", true, email, R"(AXTextField "Field" labelled "Email")"},
        {"the newer names Email, Email shown", false, email, ""},
        {"the newer names Email, Name shown", false, name, R"(AXTextField "Field" labelled "Name")"},
    };
    for (const bool inFront : {true, false}) {
        for (const Row& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (inFront ? ", in front" : ", behind"));
            desktop.activate(inFront ? form : other);
            log.clear();
            showOnField(name);
            const ExactWindowKeyboardTarget target = recordSnapshot(name);
            const std::string older = snapshotId;
            showOnField(email);
            ASSERT_EQ(recordSnapshot(email, false), target) << "one receipt for both";
            const std::string newer = snapshotId;
            showOnField(row.shown);
            const std::string named = row.namesTheOlder ? older : newer;
            const KeyAnswer answer = sendNamed("cmd+z", target, named);
            EXPECT_EQ(answer.sent, row.now.empty()) << answer.refusal;
            if (answer.sent) {
                const std::string at = " @" + std::to_string(form);
                EXPECT_EQ(log, (Lines{"down 55" + at, "down 6" + at, "up 6" + at, "up 55" + at}));
                continue;
            }
            const std::string recorded =
                SnapshotElementIdentity(*snapshots->getDetectionResult(named)->elements.findById("text_field_1"))
                    .description();
            EXPECT_NE(answer.refusal.find("element text_field_1 (" + recorded + ") is now " + row.now),
                      std::string::npos)
                << answer.refusal;
            EXPECT_TRUE(log.empty());
        }
    }
}

// A key naming a snapshot the store no longer keeps, or one that did not record this receipt as
// its window's focus, is refused before any key, whatever another snapshot recorded.
TEST_F(SnapshotKeyReceiverTest, AKeyNamingASnapshotThatDoesNotHoldItsReceiptSendsNothing) {
    const KeyReceiverWords name{"Name", "Name", "person"};
    showOnField(name);
    const ExactWindowKeyboardTarget target = recordSnapshot(name);
    const std::string recorded = snapshotId;
    // A snapshot of the same window whose focus was another receipt.
    (void)recordSnapshot({"Company", "Company", "company"}, false);
    const std::string focusedElsewhere = snapshotId;
    struct Row {
        const char* name;
        std::string named;
        std::string words;
    };
    const std::vector<Row> rows{
        {"no such snapshot", "missing-snapshot", "snapshot missing-snapshot is no longer kept"},
        {"a snapshot focused elsewhere", focusedElsewhere,
         "snapshot " + focusedElsewhere + " did not record this focused element in this window"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        log.clear();
        const KeyAnswer answer = sendNamed("cmd+z", target, row.named);
        EXPECT_FALSE(answer.sent);
        EXPECT_NE(answer.refusal.find(row.words), std::string::npos) << answer.refusal;
        EXPECT_TRUE(log.empty());
    }
    // The snapshot that recorded it takes the key.
    log.clear();
    EXPECT_TRUE(sendNamed("cmd+z", target, recorded).sent);
    EXPECT_EQ(log.size(), 4U);
}

// Command-A selects a background field's whole text through accessibility, inside the
// application's lane. Another field drawn in the snapshot's field's place between the check
// before the key and that write, with the same receipt, is refused right before the write:
// nothing selected, no key sent. The field the snapshot saw is selected.
TEST_F(SnapshotKeyReceiverTest, ASelectAllIsProvenAgainstTheSnapshotRightBeforeItsWrite) {
    hotkeyStrategy = UIInputStrategy::actionFirst;
    makeFacade();
    const KeyReceiverWords name{"Field", "Name", std::nullopt};
    for (const bool replaced : {true, false}) {
        for (const bool inFront : {true, false}) {
            SCOPED_TRACE(std::string(replaced ? "replaced" : "unchanged") + (inFront ? ", in front" : ", behind"));
            const auto field = desktop.element(form, "field");
            ASSERT_TRUE(field.has_value());
            // Focused again with the caret at the end of its text, then brought to the front or
            // sent behind Other.
            desktop.setFocusedElement(*field, platform::Range{5, 0});
            desktop.activate(inFront ? form : other);
            ASSERT_EQ(desktop.frontmostPid(), inFront ? form : other);
            log.clear();
            showOnField(name);
            const ExactWindowKeyboardTarget target = recordSnapshot(name);
            beforeSelectAll = [&] {
                if (replaced)
                    showOnField({"Field", "Email", std::nullopt});
            };
            const KeyAnswer answer = sendNamed("cmd+a", target, snapshotId);
            beforeSelectAll = nullptr;
            EXPECT_EQ(answer.sent, !replaced) << answer.refusal;
            EXPECT_TRUE(log.empty()) << "no key event: the selection goes through accessibility";
            if (replaced) {
                EXPECT_NE(answer.refusal.find(R"(is now AXTextField "Field" labelled "Email")"), std::string::npos)
                    << answer.refusal;
                EXPECT_EQ(fieldSelection(), (platform::Range{5, 0}));
            } else {
                EXPECT_EQ(fieldSelection(), (platform::Range{0, 5}));
            }
        }
    }
}

} // namespace
} // namespace snapshot_key_receiver_tests
} // namespace tovik::automation
