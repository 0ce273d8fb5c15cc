#include "TovikBridge/BridgeClientConnection/TovikBridgeUnansweredRequest.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikBridge/BridgeClientConnection/ScriptedBridgeHost.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"

namespace tovik::bridge {
namespace {

using Outcome = DesktopActionOutcome;
using Testing = TovikBridgeClientTesting;
using std::chrono::milliseconds;

const std::string kClickRequest =
    R"({"click":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single"}}})";

class TovikBridgeUnansweredRequestTest : public testing::ScriptedHostTest {
protected:
    void negotiate() {
        testing::ScriptedBridgeHost host(socketPath,
                                         [&](const std::string&, std::int64_t) { return handshakeReply(); });
        handshake();
        host.finish();
    }
};

// A host that takes the request whole and never answers it: the request runs out of its own time,
// which the test makes short, since nothing the host could do would answer it sooner or later.
TEST_F(TovikBridgeUnansweredRequestTest,
       AHostThatTakesTheRequestAndNeverAnswersIsNamedWithTheRequestsSafety) {
    struct Case {
        const char* name;
        std::string request;
        bool changes;
    };
    const Case cases[] = {
        {"a read", R"({"permissionsStatus":{}})", false},
        {"a change", kClickRequest, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case with a client of its own, as each run of the client program is.
        client = makeClient();
        negotiate();
        const auto requestID = TovikBridgeOperationReceiptCoding::deterministicRequestID(
            Testing::session(*client)->attestation.sessionID, TovikBridgeOperationSessionSequence(0));
        platform::Latch release(1);
        testing::ScriptedBridgeHost host(socketPath, [&](const std::string&, std::int64_t) {
            release.wait(platform::Deadline::afterSeconds(60));
            return std::string();
        });
        std::exception_ptr error;
        try {
            (void)client->sendCarryingActionOutcome(testing::decodedRequest(c.request), 0.2, true,
                                                    TovikBridgeOperationReceiptRequirement::optional, true);
        } catch (...) {
            error = std::current_exception();
        }
        release.countDown();
        host.finish();
        ASSERT_TRUE(error);
        if (!c.changes) {
            const auto* envelope = platform::errorAs<TovikBridgeErrorEnvelope>(error);
            ASSERT_NE(envelope, nullptr) << platform::localizedDescriptionOf(error);
            EXPECT_EQ(envelope->errorCode(), TovikBridgeErrorCode::timeout);
            EXPECT_EQ(envelope->message(),
                      "Bridge host at " + socketPath + " did not answer permissionsStatus within 1 s");
            EXPECT_EQ(envelope->details(), "The host at " + socketPath +
                                               " took the request and sent no answer (poll: ETIMEDOUT): it "
                                               "is stuck, or still at work on "
                                               "the request. permissionsStatus only reads, so nothing "
                                               "changed; asking again is safe once "
                                               "the host answers.");
            EXPECT_FALSE(envelope->operationMayHaveCompleted());
            continue;
        }
        const auto* failure = platform::errorAs<DesktopActionFailure>(error);
        ASSERT_NE(failure, nullptr) << platform::localizedDescriptionOf(error);
        // Sent whole, so it may have been carried out, or may still be.
        EXPECT_EQ(failure->outcome(),
                  Outcome::indeterminate(Outcome::Route::bridge, std::nullopt,
                                         Outcome::IndeterminateEvidence::responseLost, std::nullopt));
        EXPECT_EQ(failure->message(),
                  "Bridge host at " + socketPath +
                      " did not answer click within 1 s after it was dispatched; click may have "
                      "been carried out, or may still be; outcome is indeterminate; do not "
                      "retry; request_id=" +
                      platform::text::lowercased(requestID.uuidString()));
        EXPECT_EQ(failure->hint(), "Observe the target before retrying this operation.");
        EXPECT_EQ(
            failure->causeDescription(),
            "The host took the request and sent no answer (poll: ETIMEDOUT): it is stuck, or still at work "
            "on it.");
    }
}

// Before the request was written whole, the host took nothing it could act on.
TEST(TovikBridgeUnansweredRequest, BeforeDispatchNothingWasSentAndOnlyATimeOutIsSilence) {
    const auto connect = std::make_exception_ptr(platform::PosixError(ETIMEDOUT, "connect", "/run/h.sock"));
    const auto silence = TovikBridgeUnansweredRequest::of(connect, false, milliseconds(24'500));
    ASSERT_TRUE(silence.has_value());
    EXPECT_FALSE(silence->dispatched());
    const auto read = silence->readFailure(TovikBridgeOperation::listWindows, "/run/h.sock");
    EXPECT_EQ(read.errorCode(), TovikBridgeErrorCode::timeout);
    EXPECT_EQ(read.message(), "Bridge host at /run/h.sock did not take listWindows within 25 s");
    EXPECT_EQ(read.details(),
              "The host at /run/h.sock took no more of the request (connect: ETIMEDOUT): it is stuck, "
              "or too busy to read. listWindows only reads, so nothing changed; asking again is safe "
              "once the host answers.");
    const auto change =
        silence->mutationFailure(TovikBridgeOperation::moveWindow, "/run/h.sock", std::nullopt);
    EXPECT_FALSE(change.outcome().dispatchState().mutationDispatched());
    EXPECT_EQ(change.outcome().refusalReason(), Outcome::RefusalReason::transportSessionUnavailable);
    EXPECT_EQ(
        change.message(),
        "Bridge host at /run/h.sock did not take moveWindow within 25 s; moveWindow was not dispatched.");
    EXPECT_EQ(change.hint(),
              "Nothing was carried out; retrying is safe once the host at /run/h.sock answers.");

    // Any other failure is told as the transport met it; the time a request had is never shown as none.
    EXPECT_FALSE(TovikBridgeUnansweredRequest::of(
        std::make_exception_ptr(platform::PosixError(ECONNRESET, "read")), true, milliseconds(1000)));
    EXPECT_FALSE(TovikBridgeUnansweredRequest::of(
        std::make_exception_ptr(platform::ErrorObject("Other", ETIMEDOUT, {})), true, milliseconds(1000)));
    EXPECT_EQ(TovikBridgeUnansweredRequest::secondsText(milliseconds(0)), "1 s");
    EXPECT_EQ(TovikBridgeUnansweredRequest::secondsText(milliseconds(5000)), "5 s");
    EXPECT_EQ(TovikBridgeUnansweredRequest::secondsText(milliseconds(5001)), "6 s");
}

} // namespace
} // namespace tovik::bridge
