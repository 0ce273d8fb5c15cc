#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "Platform/Testing/LogCapture.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationLaneCoordinator.hpp"
#include "TovikAutomationKit/ElementDetection/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/TypingAndInputDrivers/TypeServiceTesting.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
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
        parts.pause = [this](std::chrono::nanoseconds duration) { pauses.push_back(duration); };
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
        [&] { return TypeService::searchTextFields(*application, "nam"); }));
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
        const auto* failure = platform::errorAs<TovikError>(error);
        ASSERT_NE(failure, nullptr) << platform::localizedDescriptionOf(error);
        const auto* notFound = failure->as<TovikError::ElementNotFound>();
        ASSERT_NE(notFound, nullptr) << failure->localizedDescription();
        EXPECT_EQ(notFound->text, "");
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

} // namespace
} // namespace tovik::automation
