#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Desktop/AXError.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/EventFlags.hpp"
#include "Platform/Sim/Scene.hpp"
#include "Platform/Testing/SceneFiles.hpp"
#include "Platform/Testing/SimDesktopSupport.hpp"
#include "TovikAutomationKit/InputDrivers/ActionInputDriver.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedAXMutationReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedExactWindowFocusReader.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedReadDefaultsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/InputDeliveryIndeterminateError.hpp"
#include "TovikAutomationKit/InputDrivers/BackgroundInputDriver+FocusedText.hpp"
#include "TovikAutomationKit/TypingService/TypeServiceTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "Ulmark/AccessibilityElementCore/ElementDomainTesting.hpp"

namespace tovik::automation {
namespace {

using platform::Range;
using platform::ax::ElementRef;
using State = BackgroundInputDriver::FocusedTextEditState;
using Result = BackgroundInputDriver::FocusedTextValueResult;

template <typename F> std::exception_ptr focusedTextFailureOf(F&& body) {
    try {
        ulmark::testing::outsideEveryDomain(std::forward<F>(body));
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

std::string focusedTextRefusalOf(const std::exception_ptr& error) {
    const auto* failure = platform::errorAs<DesktopActionFailure>(error);
    if (failure == nullptr)
        return "no refusal";
    EXPECT_EQ(failure->outcome().state(), DesktopActionOutcome::State::refused);
    return failure->message();
}

// The editor's field focused with its caret at the end, seen as an exact-window target.
class FocusedTextAccessibilityTest : public platform::testing::EditorDesktopTest {
protected:
    void SetUp() override {
        EditorDesktopTest::SetUp();
        scoped.emplace(desktop.backends());
        documentID = *desktop.windowID(editor, "document");
        desktop.setFocusedElement(el("field"), Range{5, 0});
    }

    // A read-back that a write outlived may still run on the lanes: it must end before the
    // desktop it reads goes away.
    void TearDown() override {
        detachedReads.drain();
        scoped.reset();
    }

    UIAutomationTarget::ExactWindow exactDocument() const {
        const platform::Rect bounds = exactBounds ? *exactBounds : *desktop.windowFrame(documentID);
        return UIAutomationTarget::ExactWindow(
            WindowMutationIdentity{documentID, editor, *SystemIdentityResolver::processStartIdentity(editor),
                                   bounds, false},
            bounds, std::nullopt);
    }

    std::exception_ptr setFieldText(const std::optional<UIAutomationTarget::ExactWindow>& exactWindow,
                                    const std::string& text, std::optional<Result>* result = nullptr) {
        return focusedTextFailureOf([&] {
            auto access = BackgroundInputDriver::focusedTextEditAccess(editor, exactWindow);
            const auto written = access.setText(text, el("field"), State{"Hello", Range{5, 0}});
            if (result != nullptr)
                *result = written;
        });
    }

    // Refused before anything was written.
    void expectFieldTextRefused(const std::string& message,
                                const std::optional<UIAutomationTarget::ExactWindow>& seen = std::nullopt) {
        desktop.clearCallLog();
        EXPECT_EQ(focusedTextRefusalOf(setFieldText(seen ? *seen : exactDocument(), "Bye")), message);
        for (const auto& call : desktop.callLog())
            EXPECT_NE(call.function, "setAttributeValue") << call.detail;
        EXPECT_NE(desktop.text(editor, "field"), "Bye");
    }

    std::optional<platform::ScopedBackends> scoped;
    // The read-backs of the writes never meet a real-clock deadline.
    testing::HeldDetachedReads detachedReads;
    std::uint32_t documentID = 0;
    std::optional<platform::Rect> exactBounds;
};

TEST_F(FocusedTextAccessibilityTest, ReadsTheFocusedNativeField) {
    ulmark::testing::outsideEveryDomain([&] {
        auto access = BackgroundInputDriver::focusedTextEditAccess(editor, exactDocument());
        EXPECT_EQ(access.focusedElement(), el("field"));
        EXPECT_TRUE(access.isEditable(el("field")));
        EXPECT_FALSE(access.isEditable(el("secret")));
        EXPECT_FALSE(access.isEditable(el("fill")));
        EXPECT_EQ(access.textValue(el("field")), "Hello");
        EXPECT_EQ(access.selectedRange(el("field")), (Range{5, 0}));
        const auto snapshot = access.focusSnapshot(el("field"));
        ASSERT_TRUE(snapshot);
        EXPECT_EQ(snapshot->windowID, std::int64_t{documentID});
    });
    EXPECT_TRUE(BackgroundInputDriver::isSecureTextElement(el("secret")));
    EXPECT_FALSE(BackgroundInputDriver::isSecureTextElement(el("field")));
}

TEST_F(FocusedTextAccessibilityTest, ATextWriteIsReadBackFromTheFocusedReceiver) {
    std::optional<Result> result;
    ASSERT_EQ(setFieldText(exactDocument(), "Hello there", &result), nullptr);
    ASSERT_TRUE(result);
    const auto* written = result->as<Result::AccessibilityValue>();
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(written->state.text, "Hello there");
    EXPECT_TRUE(written->state.selection);
    EXPECT_EQ(desktop.text(editor, "field"), "Hello there");
}

// The write went out whatever the field answered, so the read-back says what it did: the text
// shown is the change; a field that does not take the text this way and still shows what it
// held may be given it as keys; any other answer not seen to land, a stale receiver's that shows
// what it held included, may still land.
TEST_F(FocusedTextAccessibilityTest, TheWriteAnswersByWhatTheFieldShowsAfterIt) {
    namespace code = platform::ax::error;
    const auto answered = [&](std::int32_t error, std::optional<std::chrono::nanoseconds> lands) {
        desktop.setWriteFault(el("field"), "AXValue", std::nullopt);
        ASSERT_EQ(desktop.backends().ax->setAttributeValue(el("field"), "AXValue", platform::Value::string("Hello")),
                  code::success);
        desktop.setWriteFault(el("field"), "AXValue", platform::sim::ChangeFault{error, lands});
    };
    std::optional<Result> result;
    answered(code::attributeUnsupported, std::nullopt);
    ASSERT_EQ(setFieldText(std::nullopt, "Bye", &result), nullptr);
    EXPECT_EQ(result, Result::unsupported());
    EXPECT_EQ(desktop.text(editor, "field"), "Hello");

    for (const std::int32_t error : {code::attributeUnsupported, code::invalidUIElement}) {
        SCOPED_TRACE(error);
        answered(error, std::chrono::nanoseconds::zero());
        result.reset();
        ASSERT_EQ(setFieldText(std::nullopt, "Bye", &result), nullptr);
        ASSERT_TRUE(result);
        EXPECT_NE(result->as<Result::AccessibilityValue>(), nullptr);
        EXPECT_EQ(desktop.text(editor, "field"), "Bye");
    }

    answered(code::invalidUIElement, std::nullopt);
    const auto stale = setFieldText(std::nullopt, "Bye");
    const auto* unchanged = platform::errorAs<DesktopActionFailure>(stale);
    ASSERT_NE(unchanged, nullptr);
    EXPECT_EQ(unchanged->outcome().state(), DesktopActionOutcome::State::indeterminate);

    answered(code::cannotComplete, std::nullopt);
    const auto failure = setFieldText(std::nullopt, "Bye");
    const auto* indeterminate = platform::errorAs<InputDeliveryIndeterminateError>(failure);
    ASSERT_NE(indeterminate, nullptr);
    EXPECT_EQ(indeterminate->operation(), InputDeliveryIndeterminateError::Operation::type);
    EXPECT_EQ(indeterminate->causeDescription(), "Accessibility text mutation returned AX error -25204.");
}

TEST_F(FocusedTextAccessibilityTest, AWriteThatNeverLandsIsUnverified) {
    desktop.setWriteFault(el("field"), "AXValue", platform::sim::ChangeFault{0, std::nullopt});
    const auto error = setFieldText(std::nullopt, "Bye");
    const auto* failure = platform::errorAs<DesktopActionFailure>(error);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(*failure, ActionInputDriver::unverifiedValueMutationFailure("textSelection"));
}

TEST_F(FocusedTextAccessibilityTest, ARelaunchedProcessIsNeverWritten) {
    const auto seen = exactDocument();
    desktop.quit(editor);
    auto spec = platform::testing::editorApp();
    spec.pid = editor;
    ASSERT_EQ(desktop.launch(spec), editor);
    desktop.setFocusedElement(el("field"), Range{5, 0});
    // The generation is the one running when the access was made: the window's owner's here.
    expectFieldTextRefused("The Accessibility text receiver process changed before mutation.", seen);
}

TEST_F(FocusedTextAccessibilityTest, AWindowWithASheetHasNoKeyboardAuthority) {
    platform::sim::Desktop::WindowSpec sheet;
    sheet.name = "sheet";
    sheet.frame = platform::Rect(150, 150, 300, 100);
    desktop.openSheet(documentID, sheet);
    expectFieldTextRefused("The exact text receiver window lost keyboard authority before mutation.");
}

TEST_F(FocusedTextAccessibilityTest, AnUnconfirmedFocusIsNeverWritten) {
    desktop.setAttributeFault(el("field"), "AXFocused",
                              platform::sim::AttributeFault::error(platform::ax::error::cannotComplete));
    expectFieldTextRefused("The Accessibility text receiver no longer confirms keyboard focus.");
}

TEST_F(FocusedTextAccessibilityTest, AReceiverOutsideTheExactWindowIsNeverWritten) {
    // The window as it was seen before it moved away from the field.
    exactBounds = desktop.windowFrame(documentID)->offsetBy(800, 0);
    expectFieldTextRefused(
        "The Accessibility text receiver no longer matches the exact target; observe it again.");
}

TEST_F(FocusedTextAccessibilityTest, FocusOnAnotherFieldOfTheSameWindowIsRefused) {
    ulmark::testing::outsideEveryDomain([&] {
        auto access = BackgroundInputDriver::focusedTextEditAccess(editor, std::nullopt);
        desktop.setFocusedElement(el("secret"), std::nullopt);
        EXPECT_EQ(focusedTextRefusalOf(focusedTextFailureOf([&] {
                      access.setText("Bye", el("field"), State{"Hello", Range{5, 0}});
                  })),
                  "The Accessibility text receiver no longer confirms keyboard focus.");
    });
}

TEST_F(FocusedTextAccessibilityTest, CommandAOnAPasswordFieldIsLeftToKeyEvents) {
    desktop.setFocusedElement(el("secret"), Range{7, 0});
    desktop.clearCallLog();
    EXPECT_EQ(ulmark::testing::outsideEveryDomain([&] {
        return BackgroundInputDriver::performFocusedTextHotkey("a", platform::cg::EventFlags::command(),
                                                               editor, std::nullopt);
    }),
              FocusedTextKeyDispatch::unsupported);
    for (const auto& call : desktop.callLog())
        EXPECT_NE(call.function, "setAttributeValue") << call.detail;
    // Nor is the text of a control that takes no value written selected.
    desktop.setFocusedElement(el("fill"), std::nullopt);
    EXPECT_EQ(ulmark::testing::outsideEveryDomain([&] {
        return BackgroundInputDriver::performFocusedTextHotkey("a", platform::cg::EventFlags::command(),
                                                               editor, std::nullopt);
    }),
              FocusedTextKeyDispatch::unsupported);
}

TEST_F(FocusedTextAccessibilityTest, WebTextTakesKeysAndAnUnprovenRouteIsRefused) {
    platform::sim::Desktop::NodeSpec area;
    area.name = "webText";
    area.role = "AXTextArea";
    area.frame = platform::Rect(10, 10, 200, 60);
    area.text = "Hello web";
    platform::sim::Desktop::NodeSpec web;
    web.name = "web";
    web.role = "AXWebArea";
    web.frame = platform::Rect(0, 0, 400, 300);
    web.children = {area};
    platform::sim::Desktop::WindowSpec window;
    window.name = "browser";
    window.frame = platform::Rect(50, 50, 400, 300);
    window.children = {web};
    platform::sim::Desktop::AppSpec app;
    app.bundleIdentifier = "com.example.Browser";
    app.name = "Browser";
    app.windows = {window};
    const std::int32_t browser = desktop.launch(app);
    const ElementRef webText = *desktop.element(browser, "webText");
    desktop.setFocusedElement(webText, Range{9, 0});
    const auto selectAll = [&](std::int32_t pid) {
        return BackgroundInputDriver::performFocusedTextHotkey("a", platform::cg::EventFlags::command(), pid,
                                                               std::nullopt);
    };
    ulmark::testing::outsideEveryDomain([&] {
        EXPECT_FALSE(BackgroundInputDriver::focusedTextEditAccess(browser, std::nullopt).isEditable(webText));
        EXPECT_EQ(selectAll(browser), FocusedTextKeyDispatch::unsupported);
    });
    EXPECT_EQ(BackgroundInputDriver::selectedTextRange(webText), (Range{9, 0}));

    // The editor's field with its parent unreadable: no route is proven.
    desktop.setAttributeFault(el("group"), "AXParent",
                              platform::sim::AttributeFault::error(platform::ax::error::cannotComplete));
    const auto refused = focusedTextFailureOf(
        [&] { BackgroundInputDriver::focusedTextEditAccess(editor, std::nullopt).isEditable(el("field")); });
    EXPECT_EQ(focusedTextRefusalOf(refused),
              "Text input could not prove the focused control's delivery route.");
    const auto* failure = platform::errorAs<DesktopActionFailure>(refused);
    ASSERT_NE(failure, nullptr);
    EXPECT_EQ(failure->hint(),
              "Observe the exact target again before retrying; no input was sent by this unit.");
    EXPECT_EQ(focusedTextRefusalOf(focusedTextFailureOf([&] { selectAll(editor); })),
              "Text input could not prove the focused control's delivery route.");
    EXPECT_EQ(BackgroundInputDriver::selectedTextRange(el("field")), (Range{5, 0}));
}

TEST_F(FocusedTextAccessibilityTest, SelectionWritesAreObserved) {
    ulmark::testing::outsideEveryDomain([&] {
        auto access = BackgroundInputDriver::focusedTextEditAccess(editor, exactDocument());
        EXPECT_EQ(access.selectRange(Range{1, 2}, el("field"), State{"Hello", Range{5, 0}}),
                  FocusedTextKeyDispatch::accessibilityValue);
        EXPECT_EQ(BackgroundInputDriver::selectedTextRange(el("field")), (Range{1, 2}));
        EXPECT_EQ(access.selectRange(Range{1, 2}, el("field"), State{"Hello", Range{1, 2}}),
                  FocusedTextKeyDispatch::noChange);
    });
}

TEST_F(FocusedTextAccessibilityTest, AbsentOrInvalidValuesReadAsNothing) {
    desktop.setAttribute(el("field"), "AXSelectedTextRange",
                         platform::Value::box(platform::ValueBox::range({-1, 2})));
    EXPECT_EQ(BackgroundInputDriver::selectedTextRange(el("field")), std::nullopt);
    desktop.setAttribute(
        el("field"), "AXSelectedTextRange",
        platform::Value::box(platform::ValueBox::range({std::numeric_limits<std::int64_t>::max() - 1, 2})));
    EXPECT_EQ(BackgroundInputDriver::selectedTextRange(el("field")), std::nullopt);
    desktop.setAttribute(el("field"), "AXValue", platform::Value::integer(4));
    EXPECT_EQ(BackgroundInputDriver::textValue(el("field")), std::nullopt);
    desktop.setAccessibilityTrusted(false);
    EXPECT_THROW(BackgroundInputDriver::textValue(el("field")), TovikError);
    EXPECT_THROW(BackgroundInputDriver::focusedTextElement(editor), TovikError);
}

// ---- Select-all on the demo desktop -------------------------------------------------------

class FocusedTextSelectAllTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto pids = platform::sim::Scene::load(platform::testing::demoSceneFile()).apply(desktop);
        notes = pids.at(0);
        viewer = pids.at(1);
        desktop.activate(viewer);
        desktop.clearCallLog();
    }

    UIAutomationTarget::ExactWindow untitledWithReceiptOf(const std::string& name) const {
        const auto snapshot =
            DetachedExactWindowFocusReader::read(*desktop.element(notes, name), notes, std::nullopt);
        const auto receipt = DetachedAXMutationReader::identity(*snapshot);
        const platform::Rect bounds = *desktop.windowFrame(101);
        return UIAutomationTarget::ExactWindow(
            WindowMutationIdentity{101, notes, *SystemIdentityResolver::processStartIdentity(notes), bounds,
                                   false},
            bounds, receipt);
    }

    std::optional<Range> greetingSelection() const {
        return BackgroundInputDriver::selectedTextRange(*desktop.element(notes, "greeting"));
    }

    platform::sim::Desktop desktop;
    platform::ScopedBackends scoped{desktop.backends()};
    // The selection's read-back never meets a real-clock deadline.
    testing::HeldDetachedReads detachedReads;
    std::int32_t notes = 0;
    std::int32_t viewer = 0;
};

TEST_F(FocusedTextSelectAllTest, CommandASelectsTheWholeGreetingWithoutAKeyEvent) {
    const auto exact = untitledWithReceiptOf("greeting");
    const FocusedTextKeyDispatch performed = ulmark::testing::outsideEveryDomain([&] {
        return BackgroundInputDriver::performFocusedTextHotkey("a", platform::cg::EventFlags::command(),
                                                               notes, exact);
    });
    EXPECT_EQ(performed, FocusedTextKeyDispatch::accessibilityValue);
    EXPECT_EQ(greetingSelection(), (Range{0, 11}));
    EXPECT_TRUE(desktop.postedEvents().empty());
    EXPECT_EQ(desktop.frontmostPid(), viewer);
}

// Command-A asked on the main actor of an application that hangs leaves the main actor free and
// ends when the lane's time-out passes, before the selection is written and so retry-safe.
TEST_F(FocusedTextSelectAllTest, AHungApplicationsCommandAEndsRetrySafeWhileTheMainActorStaysFree) {
    const auto exact = untitledWithReceiptOf("greeting");
    const auto before = greetingSelection();
    desktop.setHangScope(notes, platform::sim::HangScope::accessibility);
    desktop.setHung(notes, true);
    const platform::ScopeExit release([&] { desktop.setHung(notes, false); });
    const std::exception_ptr error =
        testing::failureOfARequestIntoAHungApplication(desktop, notes, *detachedReads.clock(), [this, exact] {
            (void)BackgroundInputDriver::performFocusedTextHotkey("a", platform::cg::EventFlags::command(), notes,
                                                                  exact);
        });
    EXPECT_EQ(focusedTextRefusalOf(error), "Hotkey timed out before input.");
    desktop.setHung(notes, false);
    detachedReads.drain();
    EXPECT_EQ(greetingSelection(), before);
    EXPECT_TRUE(desktop.postedEvents().empty());
}

TEST_F(FocusedTextSelectAllTest, AReceiptForAnotherElementIsRefused) {
    const auto exact = untitledWithReceiptOf("note");
    EXPECT_EQ(focusedTextRefusalOf(focusedTextFailureOf([&] {
                  BackgroundInputDriver::performFocusedTextHotkey("a", platform::cg::EventFlags::command(),
                                                                  notes, exact);
              })),
              "The Accessibility text receiver no longer matches the exact target; observe it again.");
    EXPECT_EQ(greetingSelection(), (Range{11, 0}));
    EXPECT_TRUE(desktop.postedEvents().empty());
}

TEST_F(FocusedTextSelectAllTest, OtherChordsAndFieldsAreLeftToKeyEvents) {
    const auto select = [&](const std::string& key, platform::cg::EventFlags flags) {
        return ulmark::testing::outsideEveryDomain(
            [&] { return BackgroundInputDriver::performFocusedTextHotkey(key, flags, notes, std::nullopt); });
    };
    EXPECT_EQ(select("a", platform::cg::EventFlags::command() | platform::cg::EventFlags::shift()),
              FocusedTextKeyDispatch::unsupported);
    EXPECT_EQ(select("b", platform::cg::EventFlags::command()), FocusedTextKeyDispatch::unsupported);
    EXPECT_EQ(select("a", platform::cg::EventFlags()), FocusedTextKeyDispatch::unsupported);
    EXPECT_EQ(greetingSelection(), (Range{11, 0}));
}

// A selection write the control answers unsupported went out all the same: the chord is left to
// keys, but the answer says the write was sent, whether it lands at once, later or never.
TEST_F(FocusedTextSelectAllTest, ASelectionWriteAnsweredUnsupportedIsToldAsSent) {
    const ElementRef greeting = *desktop.element(notes, "greeting");
    const struct {
        const char* name;
        std::optional<std::chrono::nanoseconds> landsAfter;
    } cases[] = {{"never lands", std::nullopt}, {"lands later", std::chrono::hours(1)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop.setWriteFault(greeting, "AXSelectedTextRange",
                              platform::sim::ChangeFault{platform::ax::error::attributeUnsupported, c.landsAfter});
        desktop.clearCallLog();
        EXPECT_EQ(ulmark::testing::outsideEveryDomain([&] {
            return BackgroundInputDriver::performFocusedTextHotkey("a", platform::cg::EventFlags::command(), notes,
                                                                   std::nullopt);
        }),
                  FocusedTextKeyDispatch::answeredUnsupported);
        const auto calls = desktop.callLog();
        EXPECT_TRUE(std::any_of(calls.begin(), calls.end(),
                                [](const auto& call) { return call.function == "setAttributeValue"; }));
        EXPECT_TRUE(desktop.postedEvents().empty());
    }
    desktop.setWriteFault(greeting, "AXSelectedTextRange", std::nullopt);
}

TEST_F(FocusedTextSelectAllTest, WithoutAFocusedElementOnlyAnExactWindowIsRefused) {
    const auto exact = untitledWithReceiptOf("greeting");
    desktop.destroyElement(notes, "greeting");
    EXPECT_EQ(ulmark::testing::outsideEveryDomain([&] {
        return BackgroundInputDriver::performFocusedTextHotkey("a", platform::cg::EventFlags::command(),
                                                               notes, std::nullopt);
    }),
              FocusedTextKeyDispatch::unsupported);
    EXPECT_EQ(focusedTextRefusalOf(focusedTextFailureOf([&] {
                  BackgroundInputDriver::performFocusedTextHotkey("a", platform::cg::EventFlags::command(),
                                                                  notes, exact);
              })),
              "The Accessibility text receiver no longer matches the exact target; observe it again.");
}

TEST_F(FocusedTextSelectAllTest, AProcessThatIsGoneIsInvalidInput) {
    desktop.quit(notes);
    const auto failure = focusedTextFailureOf([&] {
        BackgroundInputDriver::performFocusedTextHotkey("a", platform::cg::EventFlags::command(), notes,
                                                        std::nullopt);
    });
    const auto* error = platform::errorAs<TovikError>(failure);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->localizedDescription(),
              "Invalid input: Target process identifier is not running: " + std::to_string(notes));
}

} // namespace
} // namespace tovik::automation
