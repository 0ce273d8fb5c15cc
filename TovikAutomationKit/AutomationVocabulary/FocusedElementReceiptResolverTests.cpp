/*
 * Exercises the receipt resolver on values built in memory, without a live window. The helpers
 * supply a matching baseline, a text field inside a 400 by 300 window, and turn thrown receipt
 * errors into optionals that tables can compare. A table row alters fresh copies of that baseline,
 * and a row that breaks several rules at once pins which check comes first. The other tests cover
 * the choice of the focused element, attaching and clearing focus, exact frame comparison and the
 * default phase.
 */
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Testing/BoundsTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/AutomationVocabulary/FocusedElementReceiptError.hpp"

namespace tovik::automation {
namespace {

using Error = FocusedElementReceiptError;
using Phase = KeyboardFocusValidationPhase;

// Carries both an identifier and a title, so a row has to reset or empty the expected identifier
// before the title is looked at.
FocusedElementIdentity expectedField() {
    return FocusedElementIdentity{812,    4711,         "AXTextField",
                                  "Name", "name-field", platform::Rect(10, 20, 200, 24)};
}

// The error `validate` reports, or nothing on a match.
std::optional<Error> validation(const FocusedElementIdentity& observed,
                                const FocusedElementIdentity& expected, Phase phase) {
    // Only receipt errors are caught, so an exception of another type would escape and fail the
    // test.
    try {
        FocusedElementReceiptResolver::validate(observed, expected, phase);
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

// Leaves the focused element unset, which lets the attach and clear tests use a fresh copy as the
// expected context without focus. The ids agree with expectedField.
WindowContext editorWindow() {
    WindowContext context;
    context.applicationProcessId = 812;
    context.windowID = 4711;
    context.windowBounds = platform::Rect(0, 0, 400, 300);
    context.requiresFreshAccessibilityTree = false;
    return context;
}

// The type is a text field, so without a "role" attribute the receipt's role would be AXTextField.
// The default frame has its centre at (110, 32), well inside the editor window.
DetectedElement element(std::string id, std::map<std::string, std::string> attributes,
                        platform::Rect bounds = platform::Rect(10, 20, 200, 24)) {
    DetectedElement detected;
    detected.id = std::move(id);
    detected.type = ElementType::textField;
    detected.bounds = bounds;
    detected.attributes = std::move(attributes);
    return detected;
}

// The id is also stored as the identifier attribute, so a test can read from the receipt which
// element was chosen.
DetectedElement focusedElement(std::string id) {
    return element(id, {{"isFocused", "true"}, {"role", "AXTextArea"}, {"identifier", id}});
}

// Drops the receipt itself; an empty result means that one could be built.
std::optional<Error> receiptFailure(const DetectedElement& detected, const WindowContext& context) {
    try {
        FocusedElementReceiptResolver::receipt(detected, context);
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

TEST(FocusedElementReceiptResolverTest, ReceiptOfADetectedElement) {
    // The leading space in the role shows that a recorded role is copied without trimming, and the
    // element type plays no part once a role is recorded.
    EXPECT_EQ(
        FocusedElementReceiptResolver::receipt(
            element("e1", {{"role", " AXTextArea"}, {"title", "Body"}, {"identifier", "body"}}),
            editorWindow()),
        (FocusedElementIdentity{812, 4711, " AXTextArea", "Body", "body", platform::Rect(10, 20, 200, 24)}));
    // This element has no attributes, so its role comes from the type alone, which the next lines
    // vary.
    DetectedElement untyped = element("e2", {});
    untyped.type = ElementType::other;
    EXPECT_EQ(FocusedElementReceiptResolver::receipt(untyped, editorWindow()).role, "AXUnknown");
    untyped.type = ElementType::dialog;
    EXPECT_EQ(FocusedElementReceiptResolver::receipt(untyped, editorWindow()).role, "AXDialog");
    untyped.type = ElementType::checkbox;
    const FocusedElementIdentity plain = FocusedElementReceiptResolver::receipt(untyped, editorWindow());
    EXPECT_EQ(plain.role, "AXCheckBox");
    // Absent attributes stay absent in the receipt and do not turn into empty strings, which
    // validate would treat differently while typing.
    EXPECT_EQ(plain.title, std::nullopt);
    EXPECT_EQ(plain.identifier, std::nullopt);

    struct Row {
        const char* name;
        std::function<void(DetectedElement&, WindowContext&)> change;
        std::optional<Error> error;
    };
    // The first row also empties the element's frame, which shows that the process check runs
    // before the frame check. An absent value and a zero or flat one lead to the same error.
    const Row rows[] = {
        {"no process before anything else",
         [](auto& detected, auto& context) { context.applicationProcessId.reset(), detected.bounds = {}; },
         Error::missingProcessIdentifier()},
        {"process 0", [](auto&, auto& context) { context.applicationProcessId = 0; },
         Error::missingProcessIdentifier()},
        {"window 0 with bounds", [](auto&, auto& context) { context.windowID = 0; },
         Error::missingWindowIdentifier()},
        {"no window bounds", [](auto&, auto& context) { context.windowBounds.reset(); },
         Error::missingWindowBounds()},
        {"flat window bounds", [](auto&, auto& context) { context.windowBounds->size.height = 0; },
         Error::missingWindowBounds()},
        {"flat element", [](auto& detected, auto&) { detected.bounds.size.width = 0; },
         Error::missingElementFrame()},
        {"centre on the right edge",
         [](auto& detected, auto&) {
             // The centre is (400, 20), and x 400 is already outside because the right edge does
             // not belong to the window.
             detected.bounds = {390, 10, 20, 20};
         },
         Error::elementOutsideWindow()},
        {"centre on the bottom edge",
         [](auto& detected, auto&) {
             // The centre is (20, 300), which falls on the excluded bottom edge.
             detected.bounds = {10, 290, 20, 20};
         },
         Error::elementOutsideWindow()},
        {"centre on the left and top edges",
         [](auto& detected, auto&) {
             // The centre is (0, 0). The left and top edges belong to the window, so the receipt
             // is built although most of the frame lies outside.
             detected.bounds = {-10, -10, 20, 20};
         },
         std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // New copies for each row keep the change of one row out of the next.
        DetectedElement detected = element("e", {});
        WindowContext context = editorWindow();
        row.change(detected, context);
        EXPECT_EQ(receiptFailure(detected, context), row.error);
    }
}

TEST(FocusedElementReceiptResolverTest, TheUniqueFocusedElement) {
    const auto unique = [](const std::vector<DetectedElement>& elements) -> std::optional<Error> {
        try {
            FocusedElementReceiptResolver::uniqueReceipt(elements, editorWindow());
        } catch (const Error& error) {
            return error;
        }
        return std::nullopt;
    };
    // The source starts with a capital letter, unlike the text the resolver compares with, so this
    // element is left out only if case is ignored.
    const DetectedElement menuBar =
        element("m", {{"isFocused", "true"}, {"source", "ApplicationMenuBar"}, {"role", "AXMenuBarItem"}});
    EXPECT_EQ(FocusedElementReceiptResolver::uniqueReceipt({menuBar, focusedElement("a")}, editorWindow())
                  .identifier,
              "a");
    // None of the three counts: "TRUE" is not the exact word, "y" has no flag, and the last
    // belongs to the menu bar.
    EXPECT_EQ(unique({element("x", {{"isFocused", "TRUE"}}), element("y", {}), menuBar}),
              Error::noFocusedElement());
    EXPECT_EQ(unique({}), Error::noFocusedElement());
    EXPECT_EQ(unique({focusedElement("a"), focusedElement("b")}), Error::multipleFocusedElements());
    // The claim is unique, so the failure comes from building the receipt: the centre (505, 505)
    // is outside the window.
    EXPECT_EQ(unique({element("far", {{"isFocused", "true"}}, platform::Rect(500, 500, 10, 10))}),
              Error::elementOutsideWindow());
}

TEST(FocusedElementReceiptResolverTest, AttachingAndClearingObservedFocus) {
    using FocusedElementReceiptResolver::attachingObservedFocus;
    // Starts with an old receipt, so a result without focus proves that the old one was removed
    // and not merely left unset.
    WindowContext stale = editorWindow();
    stale.focusedElement = expectedField();
    // Gives nothing both for a missing context and for one without focus, so the cases with no
    // context compare the returned context directly.
    const auto attached = [](const std::optional<WindowContext>& context) {
        return context ? context->focusedElement : std::nullopt;
    };
    EXPECT_EQ(attached(attachingObservedFocus(stale, {focusedElement("a")}))->identifier, "a");
    // Comparing the whole context also shows that its other fields survive the replacement.
    EXPECT_EQ(attachingObservedFocus(stale, {}), editorWindow());
    EXPECT_EQ(attachingObservedFocus(std::nullopt, {focusedElement("a")}), std::nullopt);
    EXPECT_EQ(attachingObservedFocus(std::nullopt, {}, "a"), std::nullopt);
    EXPECT_EQ(FocusedElementReceiptResolver::clearingObservedFocus(std::nullopt), std::nullopt);
    EXPECT_EQ(FocusedElementReceiptResolver::clearingObservedFocus(stale), editorWindow());

    // "a" and "b" both claim focus while "c" does not, which sets up the tie that the following
    // lines try to break.
    const std::vector<DetectedElement> two = {focusedElement("a"), focusedElement("b"), element("c", {})};
    EXPECT_EQ(attached(attachingObservedFocus(stale, two)), std::nullopt);
    EXPECT_EQ(attached(attachingObservedFocus(stale, two, "b"))->identifier, "b");
    EXPECT_EQ(attached(attachingObservedFocus(stale, two, "c")), std::nullopt); // not flagged focused
    // No element has this id, so there is no candidate.
    EXPECT_EQ(attached(attachingObservedFocus(stale, two, "z")), std::nullopt);
    // The id "a" names two elements, so it cannot settle the tie even though both claim focus.
    EXPECT_EQ(attached(attachingObservedFocus(
                  stale, {focusedElement("a"), focusedElement("a"), focusedElement("b")}, "a")),
              std::nullopt);
    // A corroborated id does not rescue a failure other than several focused elements.
    EXPECT_EQ(attached(attachingObservedFocus(stale, {element("c", {})}, "c")), std::nullopt);
}

// Each row gives one expected result per phase, since the same pair of receipts may pass in one
// and fail in the other.
TEST(FocusedElementReceiptResolverTest, ValidationReportsTheFirstFailingCheckPerPhase) {
    struct Row {
        const char* name;
        std::function<void(FocusedElementIdentity& observed, FocusedElementIdentity& expected)> change;
        std::optional<Error> initial;
        std::optional<Error> continuation;
    };
    const Row rows[] = {
        {"same element", [](auto&, auto&) {}, std::nullopt, std::nullopt},
        {"other process before everything else",
         [](auto& observed, auto&) {
             // Process, window and role all differ, so the process error shows that this check
             // comes first.
             observed.processIdentifier = 813, observed.windowID = 1, observed.role = "X";
         },
         Error::processMismatch(), Error::processMismatch()},
        {"other window before role",
         [](auto& observed, auto&) { observed.windowID = 1, observed.role = "X"; }, Error::windowMismatch(),
         Error::windowMismatch()},
        {"role compared byte for byte", [](auto& observed, auto&) { observed.role = "AXTextField "; },
         Error::roleMismatch(), Error::roleMismatch()},
        {"frame moved by one point", [](auto& observed, auto&) { observed.frame.origin.x += 1; },
         Error::frameMismatch(), std::nullopt},
        {"frame checked before identifier",
         [](auto& observed, auto&) { observed.frame.size.height = 25, observed.identifier = "other"; },
         Error::frameMismatch(), Error::identifierMismatch()},
        {"identifier differs", [](auto& observed, auto&) { observed.identifier = "other"; },
         Error::identifierMismatch(), Error::identifierMismatch()},
        {"identifier missing", [](auto& observed, auto&) { observed.identifier.reset(); },
         Error::identifierMismatch(), Error::identifierMismatch()},
        {"matching identifier ignores the title", [](auto& observed, auto&) { observed.title = "Renamed"; },
         std::nullopt, std::nullopt},
        {"empty expected identifier falls back to the title",
         [](auto& observed, auto& expected) { expected.identifier = "", observed.title = "Renamed"; },
         Error::titleMismatch(), Error::titleMismatch()},
        {"expected title needs the observed one",
         [](auto& observed, auto& expected) {
             // The expected title is still "Name", and an absent observed title does not satisfy
             // it in either phase.
             expected.identifier.reset(), observed.identifier.reset(), observed.title.reset();
         },
         Error::titleMismatch(), Error::titleMismatch()},
        {"no expected title: any title initially, none while typing",
         [](auto&, auto& expected) { expected.identifier.reset(), expected.title.reset(); }, std::nullopt,
         Error::titleMismatch()},
        {"empty expected title admits another title only initially",
         [](auto& observed, auto& expected) {
             // An empty expected title is skipped in the initial phase, while the continuation
             // phase compares "" with "x" and fails.
             expected.identifier.reset(), expected.title = "", observed.title = "x";
         },
         std::nullopt, Error::titleMismatch()},
        {"empty title is present, not absent",
         [](auto& observed, auto& expected) {
             // The continuation phase compares no title with an empty one, and these are different
             // optionals.
             expected.identifier.reset(), expected.title.reset(), observed.title = "";
         },
         std::nullopt, Error::titleMismatch()},
        {"both titles absent match while typing",
         [](auto& observed, auto& expected) {
             // Two empty optionals are equal, so even the stricter continuation check passes.
             expected.identifier.reset(), expected.title.reset(), observed.title.reset();
         },
         std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Both start out identical, so a mismatch can come only from the row's change.
        FocusedElementIdentity observed = expectedField();
        FocusedElementIdentity expected = expectedField();
        row.change(observed, expected);
        // validate takes its receipts by const reference, so one pair can serve both phases.
        EXPECT_EQ(validation(observed, expected, Phase::initial), row.initial);
        EXPECT_EQ(validation(observed, expected, Phase::continuation), row.continuation);
    }
}

// The initial check holds the frame to its four numbers: the same area drawn from its other edge
// is a changed frame.
TEST(FocusedElementReceiptResolverTest, InitialFrameCheckComparesTheNumbersAsRecorded) {
    // Each pair records whether its two rectangles agree in all four numbers, and the expected
    // outcome follows from that flag.
    for (const platform::testing::BoundsPair& pair :
         platform::testing::exactBoundsPairs(platform::Rect(0, 20, 200, 24))) {
        SCOPED_TRACE(pair.name);
        FocusedElementIdentity expected = expectedField();
        expected.frame = pair.recorded;
        FocusedElementIdentity observed = expectedField();
        observed.frame = pair.presented;
        EXPECT_EQ(validation(observed, expected, Phase::initial),
                  pair.exactlyEqual ? std::nullopt : std::optional<Error>(Error::frameMismatch()));
        // The continuation phase does not look at the frame, so the pairs pass whatever their
        // numbers.
        EXPECT_EQ(validation(observed, expected, Phase::continuation), std::nullopt);
    }
}

TEST(FocusedElementReceiptResolverTest, ThePhaseDefaultsToInitial) {
    FocusedElementIdentity moved = expectedField();
    moved.frame.origin.y += 1;
    // A frame moved by one point fails only in the initial phase, so a throw without a phase
    // argument proves which one is the default.
    EXPECT_THROW(FocusedElementReceiptResolver::validate(moved, expectedField()), Error);
}

} // namespace
} // namespace tovik::automation
