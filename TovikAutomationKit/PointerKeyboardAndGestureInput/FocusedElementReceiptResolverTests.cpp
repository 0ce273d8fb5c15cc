#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "TovikAutomationKit/PointerKeyboardAndGestureInput/FocusedElementReceiptResolver.hpp"
#include "TovikAutomationKit/UIAutomationContract/FocusedElementReceiptError.hpp"

namespace tovik::automation {
namespace {

using Error = FocusedElementReceiptError;
using Phase = KeyboardFocusValidationPhase;

FocusedElementIdentity expectedField() {
    return FocusedElementIdentity{812, 4711, "AXTextField", "Name", "name-field", platform::Rect(10, 20, 200, 24)};
}

// The error `validate` reports, or nothing on a match.
std::optional<Error> validation(const FocusedElementIdentity& observed, const FocusedElementIdentity& expected,
                                Phase phase) {
    try {
        FocusedElementReceiptResolver::validate(observed, expected, phase);
    } catch (const Error& error) {
        return error;
    }
    return std::nullopt;
}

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
         [](auto& observed, auto&) { observed.processIdentifier = 813, observed.windowID = 1, observed.role = "X"; },
         Error::processMismatch(), Error::processMismatch()},
        {"other window before role", [](auto& observed, auto&) { observed.windowID = 1, observed.role = "X"; },
         Error::windowMismatch(), Error::windowMismatch()},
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
        {"expected title needs the observed one", [](auto& observed, auto& expected) {
             expected.identifier.reset(), observed.identifier.reset(), observed.title.reset();
         },
         Error::titleMismatch(), Error::titleMismatch()},
        {"no expected title: any title initially, none while typing",
         [](auto&, auto& expected) { expected.identifier.reset(), expected.title.reset(); },
         std::nullopt, Error::titleMismatch()},
        {"empty expected title admits another title only initially",
         [](auto& observed, auto& expected) { expected.identifier.reset(), expected.title = "", observed.title = "x"; },
         std::nullopt, Error::titleMismatch()},
        {"empty title is present, not absent",
         [](auto& observed, auto& expected) {
             expected.identifier.reset(), expected.title.reset(), observed.title = "";
         },
         std::nullopt, Error::titleMismatch()},
        {"both titles absent match while typing",
         [](auto& observed, auto& expected) {
             expected.identifier.reset(), expected.title.reset(), observed.title.reset();
         },
         std::nullopt, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        FocusedElementIdentity observed = expectedField();
        FocusedElementIdentity expected = expectedField();
        row.change(observed, expected);
        EXPECT_EQ(validation(observed, expected, Phase::initial), row.initial);
        EXPECT_EQ(validation(observed, expected, Phase::continuation), row.continuation);
    }
}

TEST(FocusedElementReceiptResolverTest, ThePhaseDefaultsToInitial) {
    FocusedElementIdentity moved = expectedField();
    moved.frame.origin.y += 1;
    EXPECT_THROW(FocusedElementReceiptResolver::validate(moved, expectedField()), Error);
}

} // namespace
} // namespace tovik::automation
