// How the exact dialog methods judge the reply they got: the replies here are built by hand, so
// every combination of response, envelope and projected outcome reaches the rules, including
// those the client core never lets through from a host it verifies.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedReceiptOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeExactDialogReply.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeHostActionFailure.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerDialogTesting.hpp"

namespace tovik::bridge {
namespace {

using namespace automation;
using Outcome = DesktopActionOutcome;
using Delivery = DesktopActionOutcome::Delivery;
using Units = DesktopActionOutcome::DispatchUnitCount;

constexpr Delivery kExactReplyKeys{Delivery::Mechanism::globalEvents, Delivery::Mode::foreground};
constexpr Delivery kExactReplyPress{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background};
constexpr Delivery kExactReplyValue{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background};
const DialogForegroundFocusPolicy kExactReplyFocus{true, 5.0, 2, false, false};
const DesktopActionTargetReceipt kExactReplyTarget{501, 77, 42};
const std::string kObserveDialog = "Observe the dialog before retrying and update the runtime host.";

// One of the three exact methods, judging a reply to its own request.
struct ExactMethod {
    const char* name;
    std::function<DialogActionResult(const TovikBridgeTransportReply&)> judge;
};

const std::vector<ExactMethod>& exactMethods() {
    static const std::vector<ExactMethod> methods = {
        {"exactDialogEnterText",
         [](const TovikBridgeTransportReply& reply) {
             return TovikBridgeExactDialogReply::enteredText(
                 reply, DialogInputExecutionRequest(DialogTargetSelector(std::nullopt, 501), "abc",
                                                    std::nullopt, false, kExactReplyFocus));
         }},
        {"exactDialogForceDismiss",
         [](const TovikBridgeTransportReply& reply) {
             return TovikBridgeExactDialogReply::forcedDismissal(
                 reply, DialogForcedDismissExecutionRequest(DialogTargetSelector(std::nullopt, 501),
                                                            kExactReplyFocus));
         }},
        {"performPreparedDialogAction",
         [](const TovikBridgeTransportReply& reply) {
             return TovikBridgeExactDialogReply::preparedAction(
                 reply, fakes::preparedSheetReceipt(DialogPreparedActionKind::clickButton));
         }},
    };
    return methods;
}

TovikBridgeTransportReply exactReply(TovikBridgeResponse response,
                                     std::optional<Outcome> projected = std::nullopt) {
    return TovikBridgeTransportReply{std::move(response),
                                     projected ? std::optional(projected->projection()) : std::nullopt};
}

// What a judged reply ended with.
using ExactEnding = std::variant<DialogActionResult, DesktopActionFailure, TovikBridgeErrorEnvelope>;

ExactEnding judged(const ExactMethod& method, const TovikBridgeTransportReply& reply) {
    try {
        return method.judge(reply);
    } catch (const DesktopActionFailure& failure) {
        return failure;
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        return envelope;
    }
}

// The failure `ending` is; fails the test (and answers nothing) for any other ending.
std::optional<DesktopActionFailure> failureOf(const ExactEnding& ending) {
    if (const auto* failure = std::get_if<DesktopActionFailure>(&ending))
        return *failure;
    ADD_FAILURE() << "ended without a desktop action failure";
    return std::nullopt;
}

// The indeterminate failure every doubt of the exact methods is.
void expectUncertainEffect(const ExactEnding& ending, const std::string& message,
                           std::optional<Delivery> delivery, std::optional<Units> units) {
    const auto failure = failureOf(ending);
    if (!failure)
        return;
    EXPECT_EQ(failure->message(), message);
    EXPECT_EQ(failure->outcome().state(), Outcome::State::indeterminate);
    EXPECT_EQ(failure->outcome().route(), Outcome::Route::bridge);
    EXPECT_EQ(failure->outcome().evidence(), Outcome::Evidence::completionUnknown);
    EXPECT_EQ(failure->outcome().delivery(), delivery);
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(), units);
    EXPECT_EQ(failure->hint(), kObserveDialog);
    EXPECT_EQ(failure->causeDescription(), std::nullopt);
}

TEST(TovikBridgeExactDialogReply, AnErrorReplyFailsByItsCanonicalOrProjectedOutcome) {
    const auto hostFailure = DesktopActionFailure::dispatchedUnverified(
        Outcome::Route::local, kExactReplyKeys, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        Units::one(), "Forced dialog Escape was sent.", "Observe the exact dialog before any retry.",
        "the sheet stayed");
    const Outcome lost =
        Outcome::indeterminate(Outcome::Route::local, kExactReplyPress,
                               Outcome::IndeterminateEvidence::completionUnknown, Units::one());
    for (const ExactMethod& method : exactMethods()) {
        SCOPED_TRACE(method.name);
        // The host's own failure, on the bridge route and otherwise as the host wrote it.
        const auto canonical =
            failureOf(judged(method, exactReply(TovikBridgeResponse::error(TovikBridgeErrorEnvelope(
                                         TovikBridgeErrorCode::internalError, hostFailure)))));
        if (canonical) {
            EXPECT_EQ(canonical->outcome(), hostFailure.outcome().routed(Outcome::Route::bridge));
            EXPECT_EQ(canonical->message(), hostFailure.message());
            EXPECT_EQ(canonical->hint(), hostFailure.hint());
            EXPECT_EQ(canonical->causeDescription(), hostFailure.causeDescription());
        }

        // An envelope that names no outcome, beside a projected one: the projection is the
        // outcome, the envelope's message and details say why.
        const auto projected = failureOf(judged(
            method,
            exactReply(TovikBridgeResponse::error(TovikBridgeErrorEnvelope(
                           TovikBridgeErrorCode::internalError, "Dialog AXPress hung.", "worker gone")),
                       lost)));
        if (projected) {
            EXPECT_EQ(projected->outcome(), lost.routed(Outcome::Route::bridge));
            EXPECT_EQ(projected->message(), "Dialog AXPress hung.");
            EXPECT_EQ(projected->hint(), std::nullopt);
            EXPECT_EQ(projected->causeDescription(), "worker gone");
        }

        // No outcome anywhere: the host's envelope itself.
        const ExactEnding plain =
            judged(method, exactReply(TovikBridgeResponse::error(TovikBridgeErrorEnvelope(
                               TovikBridgeErrorCode::permissionDenied, "no accessibility"))));
        const auto* envelope = std::get_if<TovikBridgeErrorEnvelope>(&plain);
        ASSERT_NE(envelope, nullptr);
        EXPECT_EQ(envelope->errorCode(), TovikBridgeErrorCode::permissionDenied);
        EXPECT_EQ(envelope->message(), "no accessibility");
    }
}

// However the failure's outcome came, the reply it came from keeps the host's code and that
// outcome, for a caller that reports the host's answer as it arrived.
TEST(TovikBridgeExactDialogReply, AFailedReplyKeepsTheHostsCodeAndTheOutcomeItFailedWith) {
    const auto refused = DesktopActionFailure::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable,
                                                       "Dialog owner did not answer", std::nullopt, std::nullopt);
    const Outcome lost = Outcome::indeterminate(Outcome::Route::bridge, kExactReplyPress,
                                                Outcome::IndeterminateEvidence::completionUnknown, Units::one());
    struct Case {
        const char* name;
        TovikBridgeTransportReply reply;
        TovikBridgeErrorCode code;
        Outcome outcome;
    };
    const Case cases[] = {
        {"outcome in the envelope",
         exactReply(TovikBridgeResponse::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, refused))),
         TovikBridgeErrorCode::timeout, refused.outcome()},
        {"outcome projected beside the envelope",
         exactReply(TovikBridgeResponse::error(
                        TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "Dialog AXPress hung.")),
                    lost),
         TovikBridgeErrorCode::internalError, lost},
    };
    for (const ExactMethod& method : exactMethods()) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(method.name) + ": " + c.name);
            try {
                (void)method.judge(c.reply);
                ADD_FAILURE() << "the reply was accepted";
            } catch (const TovikBridgeHostActionFailure& failure) {
                EXPECT_EQ(failure.outcome(), c.outcome);
                EXPECT_EQ(failure.hostReply().errorCode(), c.code);
                EXPECT_EQ(failure.hostReply().actionOutcome(), std::optional(c.outcome.projection()));
                EXPECT_EQ(failure.hostReply().message(), failure.message());
            } catch (...) {
                ADD_FAILURE() << "other error: " << platform::localizedDescriptionOf(std::current_exception());
            }
        }
    }
}

TEST(TovikBridgeExactDialogReply, AnErrorReplyProjectingAConfirmedOutcomeIsJudgedByEachMethodItsOwnWay) {
    const auto reply = exactReply(
        TovikBridgeResponse::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::internalError, "odd host")),
        Outcome::confirmedChange(Outcome::Route::bridge, kExactReplyPress, Units::one()));
    const auto& methods = exactMethods();
    expectUncertainEffect(judged(methods[0], reply),
                          "Bridge exact dialog input error carried an invalid confirmed outcome.",
                          std::nullopt, Units::one());
    // A forced dismissal has no text of its own for it: the envelope is what the host said.
    const ExactEnding dismissal = judged(methods[1], reply);
    const auto* envelope = std::get_if<TovikBridgeErrorEnvelope>(&dismissal);
    ASSERT_NE(envelope, nullptr);
    EXPECT_EQ(envelope->message(), "odd host");
    expectUncertainEffect(judged(methods[2], reply),
                          "Bridge dialog error carried an invalid confirmed outcome.", std::nullopt,
                          Units::one());
}

TEST(TovikBridgeExactDialogReply, AResultIsReturnedOnTheBridgeRouteUnlessTheProjectionContradictsIt) {
    struct Case {
        const char* name;
        const ExactMethod& method;
        DialogActionResult result;
        // The outcome the method returns, and one that a projection may not differ from.
        Outcome canonical;
        Outcome contradicting;
        std::string contradiction;
    };
    const Outcome typed = Outcome::dispatchedUnverified(
        Outcome::Route::local, kExactReplyValue, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        Units::make(2));
    const Outcome escape =
        Outcome::dispatchedUnverified(Outcome::Route::local, kExactReplyKeys,
                                      Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Units::one());
    const Outcome pressed = Outcome::confirmedChange(Outcome::Route::local, kExactReplyPress, Units::one());
    const auto& methods = exactMethods();
    const std::vector<Case> cases = {
        {"typed", methods[0],
         DialogActionResult(true, DialogActionType::enterText, {}, typed, kExactReplyTarget),
         typed.routed(Outcome::Route::bridge),
         Outcome::dispatchedUnverified(Outcome::Route::bridge, kExactReplyValue,
                                       Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Units::one()),
         "Bridge exact dialog input carried contradictory canonical outcomes."},
        {"escape", methods[1],
         DialogActionResult(true, DialogActionType::dismiss, {}, escape, kExactReplyTarget),
         escape.routed(Outcome::Route::bridge),
         Outcome::confirmedChange(Outcome::Route::bridge, kExactReplyKeys, Units::one()),
         "Bridge exact forced dismissal carried contradictory canonical outcomes."},
        {"pressed", methods[2], DialogActionResult(true, DialogActionType::clickButton, {}, pressed),
         pressed.routed(Outcome::Route::bridge),
         Outcome::dispatchedUnverified(Outcome::Route::bridge, kExactReplyPress,
                                       Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, Units::one()),
         "Bridge dialog action carried contradictory canonical outcomes."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without a projection, and with one that says the same, the host's result comes back.
        for (const auto& projection : {std::optional<Outcome>(), std::optional<Outcome>(c.canonical)}) {
            const ExactEnding ending =
                judged(c.method, exactReply(TovikBridgeResponse::dialogResult(c.result), projection));
            const auto* result = std::get_if<DialogActionResult>(&ending);
            ASSERT_NE(result, nullptr);
            DialogActionResult expected = c.result;
            expected.outcome = c.canonical;
            EXPECT_EQ(*result, expected);
        }
        // The host's result is the canonical outcome; the contradiction carries its delivery.
        expectUncertainEffect(
            judged(c.method, exactReply(TovikBridgeResponse::dialogResult(c.result), c.contradicting)),
            c.contradiction, c.canonical.delivery(), c.canonical.dispatchState().unitCount());
    }
}

TEST(TovikBridgeExactDialogReply, AReplyOfAnotherCaseLeavesTheEffectOpen) {
    const auto info = TovikBridgeResponse::dialogInfo(DialogInfo{"Save", "AXSheet", std::nullopt, false, {}});
    const Outcome threeKeys = Outcome::dispatchedUnverified(
        Outcome::Route::bridge, kExactReplyKeys, Outcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        Units::make(3));
    struct Case {
        const ExactMethod& method;
        std::string message;
        // The units it reports without a projection and beside the one of three keys.
        std::optional<Units> alone;
        std::optional<Units> projected;
    };
    const auto& methods = exactMethods();
    for (const Case& c : {Case{methods[0], "Bridge returned an unexpected exact dialog input response.",
                               std::nullopt, Units::make(3)},
                          Case{methods[1], "Bridge returned an unexpected exact forced-dismiss response.",
                               std::nullopt, Units::make(3)},
                          // A prepared action presses one button whatever the reply says.
                          Case{methods[2], "Bridge returned an unexpected exact dialog action response.",
                               Units::one(), Units::one()}}) {
        SCOPED_TRACE(c.method.name);
        expectUncertainEffect(judged(c.method, exactReply(info)), c.message, std::nullopt, c.alone);
        expectUncertainEffect(judged(c.method, exactReply(info, threeKeys)), c.message, std::nullopt,
                              c.projected);
    }
}

class TovikBridgeClientSignedExactDialogReplies : public testing::ScriptedReceiptOperationsTest {
protected:
    void SetUp() override { negotiateSigning(); }
};

// A signed reply is held to the request's response family before any typed method sees it, so
// a dialog's description signed for a press never reaches the method's own "unexpected
// response" rule: the client core counts the press's response as lost, under the request id
// the host signed, and the caller is told not to retry.
TEST_F(TovikBridgeClientSignedExactDialogReplies, ASignedDialogInfoAnsweringAPerformIsALostResponse) {
    const auto receipt = fakes::preparedSheetReceipt(DialogPreparedActionKind::clickButton);
    ScriptedReceipt described{
        TovikBridgeResponse::dialogInfo(DialogInfo{"Save", "AXSheet", std::nullopt, false, {}})};
    std::optional<DesktopActionFailure> lost;
    const auto sent = scriptedExchange(described, [&] {
        try {
            client->performPreparedDialogAction(receipt);
            ADD_FAILURE() << "a description is no press";
        } catch (const DesktopActionFailure& failure) {
            lost = failure;
        }
    });
    EXPECT_EQ(wireForm(unwrapped(sent)), wireForm(TovikBridgeRequest::exactDialogClickButton(receipt)));
    ASSERT_TRUE(lost.has_value());
    expectLostResponse(*lost, TovikBridgeOperation::exactDialogClickButton, "operation response family");
    EXPECT_EQ(lost->hint(), "Observe the target before retrying this operation.");
}

} // namespace
} // namespace tovik::bridge
