/*
 * Exercises the targetless receipt rule on plain errors, successes and projected actions. Two
 * helpers build the responses from a chosen outcome, and a single test varies route, outcome kind
 * and wrapping, so that the accepted cases sit beside near misses.
 */
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics+TargetlessFailure.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Outcome = DesktopActionOutcome;
using Response = TovikBridgeResponse;
using TovikBridgeOperationReceiptSemantics::allowsTargetlessFailureReceipt;

// The result of make is dereferenced directly, so the outcome passed in must be one for which it
// yields a value.
Response errorWith(const Outcome& outcome) {
    return Response::error(TovikBridgeErrorEnvelope(
        TovikBridgeErrorCode::notFound,
        *DesktopActionFailure::make(outcome, "m", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                    std::nullopt, std::nullopt)));
}

// Splices two separately encoded values into one JSON text and decodes it, so the wrapped response
// and the projection's outcome can disagree. The closing braces end "_0", "projectedAction" and
// the root object, and both directions must use the same bridge coder options.
Response projected(const Response& inner, const Outcome& outcome) {
    return json::decode<Response>(R"({"projectedAction":{"_0":{"response":)" +
                                      json::encode(inner, json::CoderOptions::bridge()) + R"(,"outcome":)" +
                                      json::encode(outcome.projection(), json::CoderOptions::bridge()) + "}}}",
                                  json::CoderOptions::bridge());
}

TEST(TovikBridgeTargetlessFailureReceipt, OnlyACanonicalRefusalThatDispatchedNothingNeedsNoTarget) {
    // This value and the next differ in route alone, so their opposite results below pin the route
    // as the deciding factor.
    const Outcome refused = Outcome::refused(Outcome::Route::bridge, Outcome::RefusalReason::targetUnavailable);
    const Outcome local = Outcome::refused(Outcome::Route::local, Outcome::RefusalReason::targetUnavailable);
    const Outcome unknown = Outcome::indeterminate(Outcome::Route::bridge, std::nullopt,
                                                   Outcome::IndeterminateEvidence::completionUnknown, std::nullopt);
    EXPECT_TRUE(allowsTargetlessFailureReceipt(errorWith(refused)));
    EXPECT_TRUE(allowsTargetlessFailureReceipt(projected(errorWith(refused), refused)));
    // Another route, input that may have gone out, no outcome at all, or a success.
    EXPECT_FALSE(allowsTargetlessFailureReceipt(errorWith(local)));
    EXPECT_FALSE(allowsTargetlessFailureReceipt(errorWith(unknown)));
    EXPECT_FALSE(allowsTargetlessFailureReceipt(
        Response::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::notFound, "m", std::nullopt))));
    EXPECT_FALSE(allowsTargetlessFailureReceipt(Response::ok()));
    // A canonical refusal in the projection does not suffice: the same outcome passes above around
    // an error but fails here around a success.
    EXPECT_FALSE(allowsTargetlessFailureReceipt(projected(Response::ok(), refused)));
    // The projection's own outcome speaks, not the error it wraps.
    EXPECT_FALSE(allowsTargetlessFailureReceipt(projected(errorWith(refused), unknown)));
}

} // namespace
} // namespace tovik::bridge
