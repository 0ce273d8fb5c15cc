#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Desktop/AXBackend.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/TypingService/TypeServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementQueryChooserTesting.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"
#include "Ulmark/AccessibilityElementCore/ElementFactories.hpp"

namespace tovik::automation {
namespace {

using Delivery = DesktopActionOutcome::Delivery;
using std::chrono::milliseconds;

// A sign-in form: a name field holding "Ada" and a password field, each named by its title.
platform::sim::Desktop::AppSpec signInFormApp() {
    platform::sim::Desktop::NodeSpec name;
    name.name = "name";
    name.role = "AXTextField";
    name.title = "Name";
    name.frame = platform::Rect(20, 40, 300, 24);
    name.text = "Ada";

    platform::sim::Desktop::NodeSpec password;
    password.name = "password";
    password.role = "AXTextField";
    password.subrole = "AXSecureTextField";
    password.title = "Password";
    password.frame = platform::Rect(20, 80, 300, 24);
    password.text = "";
    password.secure = true;

    platform::sim::Desktop::WindowSpec window;
    window.name = "form";
    window.title = "Sign In";
    window.frame = platform::Rect(100, 100, 500, 300);
    window.children = {name, password};

    platform::sim::Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.SignIn";
    app.name = "SignIn";
    app.windows = {window};
    return app;
}

// The form in front, a type service whose pauses are only recorded, and lanes in a temporary
// directory.
class TextTypingFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        form = desktop.launch(signInFormApp());
        desktop.activate(form);
    }

    std::shared_ptr<TypeService> service() {
        testing::TypeServiceParts parts;
        parts.inputPolicy = UIInputPolicy(UIInputStrategy::actionFirst, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, {});
        parts.desktopOperationExecutor = executor;
        parts.pause = [this](std::chrono::nanoseconds duration) {
            pauses.push_back(duration);
            if (onPause)
                onPause(std::ssize(pauses));
        };
        return parts.make();
    }
    void focus(const std::string& name) { desktop.setFocusedElement(*desktop.element(form, name), std::nullopt); }
    std::int64_t keyDowns() const {
        std::int64_t count = 0;
        for (const auto& posting : desktop.postedEvents())
            if (posting.event.type() == platform::cg::EventType::keyDown)
                ++count;
        return count;
    }
    std::int64_t pointerEvents() const {
        std::int64_t count = 0;
        for (const auto& posting : desktop.postedEvents()) {
            const auto type = posting.event.type();
            if (type != platform::cg::EventType::keyDown && type != platform::cg::EventType::keyUp &&
                type != platform::cg::EventType::flagsChanged)
                ++count;
        }
        return count;
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends backends{desktop.backends()};
    // The value write's read-back never meets a real-clock deadline; a read it left behind ends
    // before the desktop goes away.
    testing::HeldDetachedReads detachedReads;
    platform::testing::TempDir lanes;
    DesktopOperationLaneCoordinator coordinator{lanes.path()};
    std::shared_ptr<const DesktopOperationExecutor> executor = std::make_shared<DesktopOperationExecutor>(
        platform::log::Logger("app.tovik.core", "DesktopOperationExecutor"), coordinator);
    std::int32_t form = 0;
    std::vector<std::chrono::nanoseconds> pauses;
    // Runs in each pause, with how many there were so far (this one included).
    std::function<void(std::int64_t)> onPause;
};

// The accessibility value write refuses a secure field, so the password arrives as keystrokes
// after the click, and the run says it went into a secure field; no log line carries it.
TEST_F(TextTypingFormTest, APasswordIsTypedAsKeystrokesIntoTheSecureFieldAndNeverLogged) {
    platform::testing::LogCapture logs(platform::log::Level::debug);
    focus("password");
    const std::string secret = "s3cr3t-pw";
    const auto typing = service();
    EXPECT_TRUE(platform::MainActor::run([&] { return typing->typingTargetIsSecureField("Password", std::nullopt); }));
    EXPECT_FALSE(platform::MainActor::run([&] { return typing->typingTargetIsSecureField("Name", std::nullopt); }));
    pauses.clear();

    const auto typed = platform::MainActor::run([&] {
        return typing->typeTrackingSecureInput(secret, std::string("Password"), true, 0, std::nullopt, [] {},
                                               [](const UIInputExecutionResult&, bool) {});
    });
    EXPECT_TRUE(typed.typedIntoSecureField);
    EXPECT_EQ(typed.result.path, UIInputExecutionPath::synth);
    EXPECT_EQ(typed.result.fallbackReason, UIInputFallbackReason::secureValueNotAllowed);
    EXPECT_EQ(typed.result.outcome.delivery(),
              (Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground}));
    // The select-all chord, Delete and one key per character.
    EXPECT_EQ(keyDowns(), 2 + 1 + static_cast<std::int64_t>(secret.size()));
    EXPECT_EQ(desktop.text(form, "password"), secret);
    EXPECT_EQ(desktop.text(form, "name"), "Ada");
    // The settle after the click and the two pauses of the clear; no delay between characters.
    EXPECT_EQ(pauses, (std::vector<std::chrono::nanoseconds>{milliseconds(100), milliseconds(50),
                                                             milliseconds(50)}));
    ASSERT_FALSE(logs.messages().empty());
    for (const auto& message : logs.messages())
        EXPECT_EQ(message.find(secret), std::string::npos) << message;
}

// A delay declines the value write: the field is clicked, and each character, the last one
// included, is followed by the delay.
TEST_F(TextTypingFormTest, ADelayedTextPausesAfterTheClickAndAfterEveryCharacter) {
    focus("password");
    const auto typed = platform::MainActor::run(
        [&] { return service()->type("Lovelace", std::string("name"), true, 25, std::nullopt); });
    EXPECT_EQ(typed.path, UIInputExecutionPath::synth);
    EXPECT_EQ(desktop.text(form, "name"), "Lovelace");
    std::vector<std::chrono::nanoseconds> expected{milliseconds(100), milliseconds(50), milliseconds(50)};
    expected.insert(expected.end(), 8, milliseconds(25));
    EXPECT_EQ(pauses, expected);
}

// A target names the field equal to it, never one whose name runs on past it: "Password" never
// types into "Password Hint", whichever comes first; where only the hint is there, or two fields
// begin with the target, nothing is clicked or typed.
TEST_F(TextTypingFormTest, ATargetNeverTypesIntoAFieldWhoseNameRunsOnPastIt) {
    struct Row {
        std::vector<std::string> titles;
        std::optional<std::size_t> typedInto;
        std::string refusal = {};
    };
    int launched = 0;
    for (const Row& row : std::vector<Row>{
             {{"Password Hint"}, std::nullopt, "Element not found: Password"},
             {{"Password Hint", "Password"}, 1},
             {{"Password", "Password Hint"}, 0},
             {{"Password, required"}, 0},
             // Two fields that begin with it are no choice, whichever of them would say less.
             {{"Password Hint", "Password, required"},
              std::nullopt,
              "Multiple elements match: 'Password' ('Password, required', 'Password Hint')"},
         }) {
        SCOPED_TRACE(row.titles.back());
        const auto pid = testing::launchTitledControls(desktop, std::to_string(++launched), row.titles, "AXTextField");
        desktop.activate(pid);
        const auto posted = desktop.postedEvents().size();
        bool refused = false;
        std::string refusal;
        try {
            platform::MainActor::run([&] { return service()->type("abc", std::string("Password"), false, 0, std::nullopt); });
        } catch (const platform::Error& error) {
            refused = true;
            refusal = error.localizedDescription();
        }
        EXPECT_EQ(refused, !row.typedInto);
        EXPECT_EQ(refusal, row.refusal);
        for (std::size_t index = 0; index < row.titles.size(); ++index)
            EXPECT_EQ(desktop.text(pid, "control" + std::to_string(index)), row.typedInto == index ? "abc" : "")
                << row.titles[index];
        if (!row.typedInto) {
            EXPECT_EQ(desktop.postedEvents().size(), posted) << "nothing clicked or typed";
        }
    }
}

// An empty target names nothing: no text field of the frontmost application is clicked or typed
// into, whether or not the field was to be cleared.
TEST_F(TextTypingFormTest, AnEmptyTargetFindsNoFieldAndTypesNothing) {
    focus("name");
    const auto typing = service();
    const auto application = platform::MainActor::run([] { return ulmark::frontmostApplicationElement(); });
    ASSERT_TRUE(application);
    EXPECT_FALSE(
        ulmark::testing::outsideEveryDomain([&] { return TypeService::searchTextFields(*application, ""); }));
    // A query that names the field still finds it.
    EXPECT_TRUE(ulmark::testing::outsideEveryDomain(
        [&] { return TypeService::searchTextFields(*application, "name"); }));
    EXPECT_EQ(platform::MainActor::run([&] { return typing->findAndClickElement("", std::nullopt); }),
              TypeService::FoundElement{});
    for (const bool clearExisting : {false, true}) {
        SCOPED_TRACE(clearExisting);
        std::exception_ptr error;
        try {
            platform::MainActor::run(
                [&] { return typing->type("zzz", std::string(""), clearExisting, 0, std::nullopt); });
        } catch (...) {
            error = std::current_exception();
        }
        const auto* failure = platform::errorAs<DesktopActionFailure>(error);
        ASSERT_NE(failure, nullptr) << platform::localizedDescriptionOf(error);
        EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::refused);
        EXPECT_EQ(failure->standardErrorCode(), StandardErrorCode::elementNotFound);
        EXPECT_EQ(failure->message(), TovikError::elementNotFound("").localizedDescription());
    }
    EXPECT_EQ(desktop.text(form, "name"), "Ada");
    EXPECT_EQ(desktop.text(form, "password"), "");
    EXPECT_EQ(keyDowns(), 0);
    EXPECT_EQ(pointerEvents(), 0);
    EXPECT_TRUE(pauses.empty());
}

// A frontmost application whose accessibility does not answer holds only its own lane: text
// typed into its focus, or into a control named by its title, ends once the read's time-out
// passes, before any key or click and so retry-safe, while the main actor stays free.
TEST_F(TextTypingFormTest, AHungApplicationsTextEndsRetrySafeWhileTheMainActorStaysFree) {
    focus("name");
    desktop.setHangScope(form, platform::sim::HangScope::accessibility);
    const platform::ScopeExit release([&] { desktop.setHung(form, false); });
    const auto typing = service();
    for (const std::optional<std::string>& target :
         {std::optional<std::string>(), std::optional<std::string>("Name")}) {
        SCOPED_TRACE(target.value_or("the focus"));
        desktop.setHung(form, true);
        testing::expectTypingTimedOutBeforeAnyKey(
            testing::failureOfARequestIntoAHungApplication(
                desktop, form, *detachedReads.clock(),
                [typing, target] { (void)typing->type("Grace", target, true, 0, std::nullopt); }),
            form);
        // The reads left behind end before the next case hangs the form again.
        desktop.setHung(form, false);
        detachedReads.drain();
        EXPECT_EQ(keyDowns(), 0);
        EXPECT_EQ(pointerEvents(), 0);
        EXPECT_EQ(desktop.text(form, "name"), "Ada");
    }
}

// The route of the focused control is walked on its application's lane: once the application
// stops answering, the route is unproven when the walk's time-out passes, and the main actor
// stays free meanwhile.
TEST_F(TextTypingFormTest, AHungApplicationsRouteIsUnprovenWhileTheMainActorStaysFree) {
    focus("name");
    const platform::ax::ElementRef field = *desktop.element(form, "name");
    const auto routeOnTheMainActor = [field] {
        return platform::MainActor::run(
            [&] { return TextInputRoute::Value(TypeService::resolveLegacyTextInputRoute(field)); });
    };
    EXPECT_EQ(routeOnTheMainActor(), TextInputRoute::nativeAX);
    desktop.setHung(form, true);
    const platform::ScopeExit release([&] { desktop.setHung(form, false); });
    auto route = platform::Task<TextInputRoute::Value>::detached(routeOnTheMainActor);
    desktop.waitUntilBlocked(form, 1);
    EXPECT_EQ(platform::MainActor::run([] { return 7; }), 7);
    EXPECT_FALSE(route.isFinished());
    detachedReads.clock()->advance(std::chrono::hours(1));
    EXPECT_EQ(route.value(), TextInputRoute::unproven);
}

// A Viewer document beside the form, its page focused in its window: whatever reaches it while
// the Viewer is frontmost lands in the page.
class ForegroundTypingReceiverTest : public TextTypingFormTest {
protected:
    void SetUp() override {
        platform::sim::Desktop::NodeSpec page;
        page.name = "page";
        page.role = "AXTextArea";
        page.frame = platform::Rect(10, 30, 380, 200);
        page.text = "Draft";
        platform::sim::Desktop::WindowSpec window;
        window.name = "viewerDocument";
        window.title = "Draft";
        window.frame = platform::Rect(700, 100, 400, 300);
        window.children = {page};
        platform::sim::Desktop::AppSpec app;
        app.bundleIdentifier = "com.example.Viewer";
        app.name = "Viewer";
        app.windows = {window};
        viewer = desktop.launch(app);
        desktop.setFocusedElement(*desktop.element(viewer, "page"), std::nullopt);
        TextTypingFormTest::SetUp();
    }

    // The form in front with its name field focused, the Viewer's page as it was.
    void reset() {
        desktop.activate(form);
        focus("name");
        desktop.setAttribute(*desktop.element(form, "name"), "AXValue", platform::Value::string("Ada"));
        desktop.setAttribute(*desktop.element(viewer, "page"), "AXValue", platform::Value::string("Draft"));
        pauses.clear();
    }

    // What `run` threw once the Viewer came to the front in the plan's preparation (when
    // `inPreparation`), or in the pause counted `inPause`; `arrive` brings it (or moves the focus).
    template <typename Run>
    std::exception_ptr stoppedRun(bool inPreparation, std::int64_t inPause,
                                  const std::function<void()>& arrive, const Run& run) {
        onPause = [&](std::int64_t count) {
            if (count == inPause)
                arrive();
        };
        std::exception_ptr error;
        try {
            platform::MainActor::run([&] {
                run([&] {
                    if (inPreparation)
                        arrive();
                });
            });
        } catch (...) {
            error = std::current_exception();
        }
        onPause = nullptr;
        return error;
    }

    // A run stopped after `units` keys (none: before any), naming `cause`; before any key a
    // refusal, or, where the field's click went out first, a failure that says so.
    static void expectStopped(const std::exception_ptr& error, std::optional<std::int64_t> units,
                              bool clickedFirst, const std::string& cause) {
        ASSERT_TRUE(error) << "the run was not stopped";
        if (units) {
            const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(error);
            ASSERT_NE(indeterminate, nullptr) << platform::localizedDescriptionOf(error);
            EXPECT_EQ(indeterminate->emittedUnitCount(), units);
            EXPECT_EQ(indeterminate->causeDescription(),
                      "The foreground text receiver changed before the key. " + cause);
            EXPECT_EQ(indeterminate->delivery(),
                      (Delivery{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground}));
            return;
        }
        const auto* failure = platform::errorAs<DesktopActionFailure>(error);
        ASSERT_NE(failure, nullptr) << platform::localizedDescriptionOf(error);
        EXPECT_EQ(failure->causeDescription(), cause);
        if (clickedFirst) {
            EXPECT_NE(failure->outcome().state(), DesktopActionOutcome::State::refused);
            EXPECT_EQ(failure->message(),
                      "The target was clicked, but the foreground text receiver changed before the key.");
            return;
        }
        EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::refused);
        EXPECT_EQ(failure->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
        EXPECT_EQ(failure->message(), "The foreground text receiver changed before the key.");
    }

    std::string viewerFront() const { return "Viewer (PID " + std::to_string(viewer) + ") is frontmost."; }

    std::int32_t viewer = 0;
};

// Every key of a foreground text goes only where the text was aimed: the form that held the
// focus when the plan began, or the field named. Whatever arrives in between (the Viewer coming
// to the front right after the click, after the select-all or after some characters, or the
// focus moving to another field) stops the run before its next key, which would have landed in
// the Viewer's page, and the failure names what took the keys.
TEST_F(ForegroundTypingReceiverTest, EveryKeyWaitsForTheProofThatItReachesTheReceiverMeant) {
    const std::string outsideField =
        "The keyboard focus of SignIn (PID " + std::to_string(form) + ") is outside the field meant.";
    struct Case {
        const char* name;
        std::optional<std::string> target;
        std::int64_t delay;
        bool inPreparation;
        std::int64_t inPause; // 0: none
        bool focusMovesInstead;
        std::string nameAfter;
        std::optional<std::int64_t> units; // none: stopped before any key
        bool clickedFirst;
        std::string cause;
    };
    const std::vector<Case> cases{
        {"the focus, the Viewer in front before the first key", std::nullopt, 0, true, 0, false, "Ada",
         std::nullopt, false, viewerFront()},
        {"the field named, the Viewer in front after its click", std::string("Name"), 25, false, 1, false,
         "Ada", std::nullopt, true, viewerFront()},
        {"the field named, the Viewer in front after the select-all", std::string("Name"), 25, false, 2,
         false, "Ada", 1, true, viewerFront()},
        {"the field named, the Viewer in front after two characters", std::string("Name"), 25, false, 5,
         false, "Lo", 4, true, viewerFront()},
        {"the field named, the focus moved to the password after the clear", std::string("Name"), 25, false,
         3, true, "", 2, true, outsideField},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        reset();
        const auto since = keyDowns();
        const auto typing = service();
        const auto error = stoppedRun(
            row.inPreparation, row.inPause,
            [&] {
                if (row.focusMovesInstead)
                    focus("password");
                else
                    desktop.activate(viewer);
            },
            [&](const std::function<void()>& preparation) {
                typing->typeTrackingSecureInput("Lovelace", row.target, row.target.has_value(), row.delay,
                                                std::nullopt, preparation,
                                                [](const UIInputExecutionResult&, bool) {});
            });
        expectStopped(error, row.units, row.clickedFirst, row.cause);
        if (!row.units) {
            EXPECT_EQ(keyDowns(), since) << "no key went out";
        }
        EXPECT_EQ(desktop.text(viewer, "page"), "Draft") << "nothing reached the Viewer";
        EXPECT_EQ(desktop.text(form, "name"), row.nameAfter);
        EXPECT_EQ(desktop.text(form, "password"), "");
    }
}

// A type-action run into the foreground keeps to the application frontmost when its plan began:
// the Viewer coming to the front before the first unit, after a character, after a Tab, or
// between the select-all and the Delete of a clear (where the Delete would have emptied the
// Viewer's page) stops the run before that unit. Tab and Return, which move the focus within
// the form, do not.
TEST_F(ForegroundTypingReceiverTest, ATypeActionRunKeepsToTheApplicationItBeganWith) {
    struct Case {
        const char* name;
        std::vector<TypeAction> actions;
        bool inPreparation;
        std::int64_t inPause;              // 0: none
        std::optional<std::int64_t> units; // none: refused before any unit
        std::int64_t keyDownsSent;
    };
    const std::vector<Case> cases{
        {"before the first unit", {TypeAction::text("Grace")}, true, 0, std::nullopt, 0},
        {"after a character", {TypeAction::text("Grace")}, false, 1, 1, 1},
        {"between the select-all and the Delete",
         {TypeAction::clear(), TypeAction::text("x")},
         false,
         1,
         1,
         2},
        {"after a tab", {TypeAction::key(SpecialKey::tab), TypeAction::text("x")}, false, 1, 1, 1},
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        reset();
        const auto since = keyDowns();
        const auto typing = service();
        const auto error = stoppedRun(
            row.inPreparation, row.inPause, [&] { desktop.activate(viewer); },
            [&](const std::function<void()>& preparation) {
                typing->typeActionsTrackingSecureInput(row.actions, TypingCadence::fixed(25), std::nullopt,
                                                       UIAutomationTarget::foreground(), nullptr, nullptr,
                                                       nullptr, preparation, nullptr);
            });
        expectStopped(error, row.units, false, viewerFront());
        EXPECT_EQ(keyDowns(), since + row.keyDownsSent);
        EXPECT_EQ(desktop.text(viewer, "page"), "Draft") << "nothing reached the Viewer";
    }

    // Undisturbed, the same keys stay with the form however they move its focus.
    reset();
    const auto typed = platform::MainActor::run([&] {
        return service()->typeActionsTrackingSecureInput(
            {TypeAction::text("x"), TypeAction::key(SpecialKey::tab), TypeAction::text("y")},
            TypingCadence::fixed(0), std::nullopt, UIAutomationTarget::foreground(), nullptr, nullptr,
            nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(typed.result.totalCharacters, 2);
    EXPECT_EQ(desktop.text(viewer, "page"), "Draft");
}

// The click that focuses a field found by its title is sent to the field's centre and lands on
// whatever lies there: a Viewer window opened over the form's name field would take it. Whether
// the field was found in the live tree or in a snapshot, the text is refused before the click,
// naming what lies over the field; nothing is clicked or typed.
TEST_F(ForegroundTypingReceiverTest, AFieldsClickGoesOutOnlyWhereTheFieldLies) {
    const std::uint32_t formWindow = *desktop.windowID(form, "form");
    const platform::Rect field = *ulmark::testing::outsideEveryDomain(
        [&] { return ulmark::Element(*desktop.element(form, "name")).frame(); });
    DetectedElement detected;
    detected.id = "name_field";
    detected.type = ElementType::textField;
    detected.label = "Name";
    detected.bounds = field;
    detected.isEnabled = true;
    DetectedElements elements;
    elements.textFields = {detected};
    WindowContext context;
    context.applicationProcessId = form;
    context.windowID = formWindow;
    const std::string snapshot = "ps1_00000000000000000000000000f0e1d2";
    const auto store = InMemorySnapshotManager::containing(
        ElementDetectionResult{snapshot, "", elements,
                               DetectionMetadata(0.1, 1, "Ulmark", {}, context, false)},
        InMemorySnapshotManager::Options{600, 25, false, false}, nullptr);
    platform::sim::Desktop::WindowSpec cover;
    cover.name = "cover";
    cover.title = "Cover";
    cover.frame = field;
    desktop.openWindow(viewer, cover);
    const std::string covered = "An element of Viewer (PID " + std::to_string(viewer) + ") lies at (" +
                                platform::text::describe(field.midX()) + ", " +
                                platform::text::describe(field.midY()) + ").";
    for (const std::optional<std::string>& snapshotId :
         {std::optional<std::string>(), std::optional(snapshot)}) {
        SCOPED_TRACE(snapshotId ? "found in the snapshot" : "found in the live tree");
        testing::TypeServiceParts parts;
        parts.snapshotManager = store;
        parts.inputPolicy = UIInputPolicy(UIInputStrategy::synthOnly, std::nullopt, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, {});
        parts.desktopOperationExecutor = executor;
        parts.pause = [](std::chrono::nanoseconds) {};
        const auto typing = parts.make();
        std::exception_ptr error;
        try {
            platform::MainActor::run(
                [&] { return typing->type("Lovelace", std::string("Name"), true, 0, snapshotId); });
        } catch (...) {
            error = std::current_exception();
        }
        const auto* refusal = platform::errorAs<DesktopActionFailure>(error);
        ASSERT_NE(refusal, nullptr) << (error ? platform::localizedDescriptionOf(error) : "no error");
        EXPECT_EQ(refusal->outcome().state(), DesktopActionOutcome::State::refused);
        EXPECT_EQ(refusal->message(), "Another window lies over the click target.");
        EXPECT_EQ(refusal->causeDescription(), covered);
        EXPECT_EQ(pointerEvents(), 0);
        EXPECT_EQ(keyDowns(), 0);
        EXPECT_EQ(desktop.text(form, "name"), "Ada");
        EXPECT_EQ(desktop.text(viewer, "page"), "Draft");
    }
}

// The accessibility route writes the named field's whole value once the field holds the focus;
// right before the write it reads the focus again: the Viewer come to the front after the first
// read holds it now, so nothing is written, in the field or the page.
TEST_F(ForegroundTypingReceiverTest, TheValueWriteWaitsForTheFieldToStillHoldTheFocus) {
    reset();
    desktop.afterAttributeRead(platform::ax::ElementRef::systemWide(), "AXFocusedUIElement", 1,
                               [&] { desktop.activate(viewer); });
    std::exception_ptr error;
    try {
        platform::MainActor::run(
            [&] { return service()->type("Grace", std::string("Name"), true, 0, std::nullopt); });
    } catch (...) {
        error = std::current_exception();
    }
    const auto* refusal = platform::errorAs<DesktopActionFailure>(error);
    ASSERT_NE(refusal, nullptr) << (error ? platform::localizedDescriptionOf(error) : "no error");
    EXPECT_EQ(refusal->outcome().state(), DesktopActionOutcome::State::refused);
    EXPECT_EQ(refusal->outcome().refusalReason(), DesktopActionOutcome::RefusalReason::targetUnavailable);
    EXPECT_EQ(refusal->message(), "The foreground text receiver changed before the value write.");
    EXPECT_EQ(desktop.text(form, "name"), "Ada");
    EXPECT_EQ(desktop.text(viewer, "page"), "Draft");
    EXPECT_EQ(keyDowns(), 0);
}

// Before each unit of a text into a named field, the check reads the field's focus from its
// application. The Viewer coming to the front right after any focus read of the run, the checks of
// its units among them (the clear's select-all and Delete, each character), takes no key: a unit's
// keys go only to the application its check proved, never to whatever is frontmost when they are
// sent, and the run stops naming the Viewer (or, where the field's click brought the form back to
// the front, types into the form). Sent to the Viewer, the clear's Delete emptied its page.
TEST_F(ForegroundTypingReceiverTest, AnApplicationArrivingRightAfterAUnitsCheckTakesNoneOfItsKeys) {
    const auto application = platform::ax::backend()->createApplication(form);
    std::int64_t stoppedNamingTheViewer = 0;
    for (std::int64_t read = 1;; ++read) {
        ASSERT_LE(read, 64) << "the run reads the focus a bounded number of times";
        SCOPED_TRACE("the Viewer after focus read " + std::to_string(read));
        reset();
        bool arrived = false;
        const auto live = std::make_shared<bool>(true);
        desktop.afterAttributeRead(application, "AXFocusedUIElement", read, [&, live] {
            if (!*live)
                return;
            arrived = true;
            desktop.activate(viewer);
        });
        std::exception_ptr error;
        try {
            platform::MainActor::run([&] {
                service()->typeTrackingSecureInput(
                    "Lo", std::string("Name"), true, 25, std::nullopt, [] {},
                    [](const UIInputExecutionResult&, bool) {});
            });
        } catch (...) {
            error = std::current_exception();
        }
        *live = false;
        EXPECT_EQ(desktop.text(viewer, "page"), "Draft") << "nothing reached the Viewer";
        if (!error) {
            EXPECT_EQ(desktop.text(form, "name"), "Lo");
        } else if (const auto* refusal = platform::errorAs<DesktopActionFailure>(error);
                 refusal ? refusal->causeDescription() == viewerFront()
                         : platform::localizedDescriptionOf(error).find(viewerFront()) != std::string::npos)
            ++stoppedNamingTheViewer;
        if (!arrived)
            break;
    }
    EXPECT_GE(stoppedNamingTheViewer, 4) << "the clear's two units and the two characters were each checked";
}

// A type-action run into the foreground proves its receiver before each unit (the clear's
// select-all and Delete, each character). The Viewer coming to the front right after any of those
// checks passed takes none of that unit's keys: they go only to the application the check proved,
// and the run stops naming the Viewer. (Sent to the Viewer, the clear's Delete emptied its page.)
TEST_F(ForegroundTypingReceiverTest, ATypeActionUnitsKeysGoOnlyToTheApplicationItsCheckProved) {
    const std::vector<TypeAction> actions{TypeAction::clear(), TypeAction::text("xy")};
    // The checks: the clear's two, then one per character.
    for (std::int64_t arrivesAfter = 1; arrivesAfter <= 4; ++arrivesAfter) {
        SCOPED_TRACE("the Viewer after check " + std::to_string(arrivesAfter));
        reset();
        std::int64_t checks = 0;
        const TypeService::DeliveryValidator check = [&] {
            if (++checks == arrivesAfter)
                desktop.activate(viewer);
        };
        std::exception_ptr error;
        try {
            platform::MainActor::run([&] {
                return service()->performTypeActions(actions, TypingCadence::fixed(0),
                                                     UIAutomationTarget::foreground(),
                                                     UIInputStrategy::synthOnly, check, nullptr, nullptr);
            });
        } catch (...) {
            error = std::current_exception();
        }
        ASSERT_TRUE(error) << "the run went on into the Viewer";
        const auto* refusal = platform::errorAs<DesktopActionFailure>(error);
        if (refusal) {
            EXPECT_EQ(refusal->causeDescription(), viewerFront());
        } else {
            EXPECT_NE(platform::localizedDescriptionOf(error).find(viewerFront()), std::string::npos)
                << platform::localizedDescriptionOf(error);
        }
        EXPECT_EQ(desktop.text(viewer, "page"), "Draft") << "nothing reached the Viewer";
    }
}

} // namespace
} // namespace tovik::automation
