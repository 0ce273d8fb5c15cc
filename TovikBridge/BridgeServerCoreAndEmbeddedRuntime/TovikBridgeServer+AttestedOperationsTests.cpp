/*
 * Exercises how the bridge server answers attested operations: first the static builders of
 * refusals and failure envelopes, then the execution step, then the whole road from claim to
 * signed receipt. The early tests hand request plans straight to the server's static functions,
 * while the fixtures further down add a receipt authority on temporary storage, a settable wall
 * clock and fake services. A request must be claimed under its session and sequence number before
 * its answer can be signed, and the claim is completed after that, so a recording authority lets
 * tests check this order and make single steps fail. The last test runs an attested and a plain
 * click at the same time to show that context bound for one request does not reach the other.
 */
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/MainActor.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Files/RemoveTree.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Time.hpp"
#include "Platform/Testing/AllocationFailureTesting.hpp"
#include "Platform/Testing/DeathTestVerdict.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedClickServiceProtocol.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServer.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerAttestedRoadTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperationReceiptCoding.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeRequestContext.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationResultSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"

namespace tovik::bridge {
namespace {

namespace Coding = TovikBridgeOperationReceiptCoding;
using Server = TovikBridgeServer;
using Route = DesktopActionOutcome::Route;
using Delivery = DesktopActionOutcome::Delivery;
using DispatchState = DesktopActionOutcome::DispatchState;
using RefusalReason = DesktopActionOutcome::RefusalReason;
using Vocabulary = TovikBridgeRequestPlan::Vocabulary;
using Code = TovikBridgeErrorCode;

TovikBridgeRequest sample(std::string_view name) { return fakes::sampleRequest(name); }

// Wraps without checking, so a read can be wrapped as well; the tests of invalid carriage depend
// on that. A wrapped request is answered with a projected response, which states an outcome beside
// the inner response, so tests unpack it with projectionOf first and errorOf second.
TovikBridgeRequest projected(TovikBridgeRequest request) {
    return TovikBridgeRequest::projectedAction(TovikBridgeProjectedActionRequest{std::move(request)});
}

// Carries no point, so it stands for the scroll that needs only the pinned receipt and protocol
// 1.35. The sample named targetedScroll is used as the coordinate case, which needs more from the
// session.
TovikBridgeRequest scrollWithoutPoint() {
    return platform::json::decode<TovikBridgeRequest>(
        R"({"targetedScroll":{"_0":{"request":{"direction":"up","amount":3,"smooth":false,"delay":0,"foreground":false}}}})",
        platform::json::CoderOptions::bridge());
}

// Replaces the sample's actions with a single clear, which is enough to make the request need
// composite delivery. The test that uses it asserts that need first, so a change in the rule shows
// up there and not as a puzzling routing result.
TovikBridgeRequest compositeTargetedTyping() {
    auto payload = sample("targetedTypeActions").as<TovikBridgeRequest::TargetedTypeActions>()->value;
    payload.actions = {decltype(payload.actions)::value_type::clear()};
    return TovikBridgeRequest::targetedTypeActions(payload);
}

// Composite typing is off unless a test asks for it, so a session built with the first three
// arguments refuses a clear-and-type request. The fields not set here keep their defaults, and
// equality with such a value is what the context tests compare.
TovikBridgeNegotiatedSessionCapabilities sessionCapabilities(TovikBridgeProtocolVersion version, bool pinnedScroll,
                                                             bool coordinateScroll, bool compositeType = false) {
    TovikBridgeNegotiatedSessionCapabilities value;
    value.protocolVersion = version;
    value.requestPinnedExactWindowScrollReceipt = pinnedScroll;
    value.backgroundCoordinateScroll = coordinateScroll;
    value.compositeTypeDelivery = compositeType;
    return value;
}

// The result refers into the response, so it must not outlive it. Tests that pass a temporary copy
// the envelope with `const auto`, and those that bind a reference keep the response in a named
// local. A response of another kind throws, which ends the test at once instead of reading through
// a null pointer.
const TovikBridgeErrorEnvelope& errorOf(const TovikBridgeResponse& response) {
    const auto* error = response.as<TovikBridgeResponse::Error>();
    if (!error) throw std::logic_error("not an error response");
    return error->value;
}

// The same lifetime rule holds as for errorOf: the projection belongs to the response passed in.
// Going on from here with errorOf on its inner response works only while that outer response is
// alive.
const TovikBridgeProjectedActionResponse& projectionOf(const TovikBridgeResponse& response) {
    const auto* projection = response.as<TovikBridgeResponse::ProjectedAction>();
    if (!projection) throw std::logic_error("not a projected response");
    return *projection->value;
}

// Says that one event was sent on the local route and accepted, with no proof of its effect. The
// route matters to the tests: what the server builds from this must say bridge, while the
// mechanism and the count of one must come through unchanged.
DesktopActionOutcome::Projection clickDelivered() {
    return DesktopActionOutcome::dispatchedUnverified(
               Route::local, Delivery{Delivery::Mechanism::windowTargetedEvents, Delivery::Mode::background},
               DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
               DesktopActionOutcome::DispatchUnitCount::one())
        .projection();
}

// A bare success with no mutation and no target information. Tests use it mostly where the handler
// must not run at all, or where the result is looked at before any receipt would be made of it.
TovikBridgeHandledResponse okHandled() {
    return TovikBridgeHandledResponse{TovikBridgeResponse::ok(), std::nullopt, std::nullopt, std::nullopt};
}

// ---- Response builders

TEST(TovikBridgeAttestedResponses, InvalidProjectedCarriageIsAProjectedPreDispatchRefusal) {
    // The thrown envelope only supplies the explanation. Its message, "two wrappers", comes back
    // as both details and failure cause, while the message and the hint of the answer are fixed
    // texts.
    const auto response = Server::invalidAttestedRequestCarriageResponse(
        std::make_exception_ptr(TovikBridgeErrorEnvelope(Code::invalidRequest, "two wrappers")));
    const auto& projection = projectionOf(response);
    const auto envelope = errorOf(projection.response);
    EXPECT_EQ(envelope.errorCode(), Code::invalidRequest);
    EXPECT_EQ(envelope.message(), "Bridge operation request carriage is invalid.");
    EXPECT_EQ(envelope.details(), "two wrappers");
    EXPECT_EQ(envelope.actionFailureHint(), "Rebuild the request with exactly one projected action wrapper.");
    EXPECT_EQ(envelope.actionFailureCauseDescription(), "two wrappers");
    // Carriage is judged before anything is dispatched, so the answer may say outright that
    // nothing ran. A client can then retry without looking at the desktop first.
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
    EXPECT_EQ(envelope.context(), std::nullopt);
    ASSERT_TRUE(projection.outcome);
    EXPECT_EQ(projection.outcome->refusalReason(), RefusalReason::invalidRequest);
    // The outcome is stated twice, beside the inner response and inside its envelope. A client may
    // read either one, so they have to be equal.
    EXPECT_EQ(projection.outcome, envelope.actionOutcome());
}

TEST(TovikBridgeAttestedResponses, AttributionFailureAfterADeliveredClickIsIndeterminateAndKeepsItsDelivery) {
    // The click was delivered and only naming its target failed afterwards. The answer therefore
    // cannot be a refusal: it has to warn that the click may have taken effect and tell the caller
    // to observe before retrying.
    const TovikBridgeRequest request = sample("targetedClick");
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(request, Vocabulary::current);
    const TovikBridgeTargetAttributionFailure failure(TovikBridgeTargetAttributionFailure::Code::incompleteExactWindow,
                                                      "no receipt",
                                                      TovikBridgeTargetAttributionFailure::Stage::postExecution);
    // Passed in as the outcome already reached. From it the answer keeps the windowTargetedEvents
    // mechanism and the single unit, but the evidence drops from deliveryAccepted to
    // completionUnknown and the route changes from local to bridge.
    const auto delivered = clickDelivered();
    const auto envelope =
        errorOf(Server::targetAttributionFailureResponse(plan, failure, delivered, std::nullopt, true));
    EXPECT_EQ(envelope.errorCode(), Code::internalError);
    EXPECT_EQ(envelope.message(), "Bridge operation completed without a trustworthy exact target receipt.");
    EXPECT_EQ(envelope.actionFailureHint(), "Observe the intended target before any retry.");
    EXPECT_EQ(envelope.actionFailureCauseDescription(), "no receipt");
    // The context is a fixed prefix followed by the failure code in snake case, so
    // incompleteExactWindow becomes incomplete_exact_window. Clients can match on it without
    // parsing the message.
    EXPECT_EQ(envelope.context(), "bridge_target_attribution:incomplete_exact_window");
    EXPECT_TRUE(envelope.operationMayHaveCompleted());
    ASSERT_TRUE(envelope.actionOutcome());
    EXPECT_EQ(envelope.actionOutcome()->evidence(), DesktopActionOutcome::Evidence::completionUnknown);
    EXPECT_EQ(envelope.actionOutcome()->deliveryMechanism(), Delivery::Mechanism::windowTargetedEvents);
    EXPECT_EQ(envelope.actionOutcome()->dispatchedUnitCount(), DesktopActionOutcome::DispatchUnitCount::one());
    EXPECT_EQ(envelope.actionOutcome()->route(), Route::bridge);

    // Projected carriage wraps the same failure.
    const TovikBridgeRequest wrapped = projected(request);
    // The plan is built from the wrapped request, and it alone tells the builder to answer in
    // projected form. The failure and the delivered outcome are the same as above.
    const auto projectedPlan = TovikBridgeOperationResultSemantics::requestPlan(wrapped, Vocabulary::current);
    const auto response = Server::targetAttributionFailureResponse(projectedPlan, failure, delivered, std::nullopt, true);
    EXPECT_EQ(projectionOf(response).outcome, errorOf(projectionOf(response).response).actionOutcome());
}

TEST(TovikBridgeAttestedResponses, AttributionFailureBeforeDispatchOrOfAReadIsARefusal) {
    // The failure names the preDispatch stage in both rounds of the loop and for the read. What
    // varies is whether execution is said to have happened and what kind of operation it was.
    const TovikBridgeTargetAttributionFailure failure(TovikBridgeTargetAttributionFailure::Code::missingProcessGeneration,
                                                      "pid only",
                                                      TovikBridgeTargetAttributionFailure::Stage::preDispatch);
    const TovikBridgeRequest click = sample("targetedClick");
    const auto clickPlan = TovikBridgeOperationResultSemantics::requestPlan(click, Vocabulary::current);
    for (const bool afterExecution : {false, true}) {
        SCOPED_TRACE(afterExecution);
        // After execution, an outcome that dispatched nothing is still a refusal.
        const auto nothing = DesktopActionOutcome::preDispatchRefusalProjection(Route::bridge, RefusalReason::targetUnavailable);
        // The first round passes no outcome and false, the second a refusal outcome and true. Both
        // must give the same envelope, because what counts is whether a unit was dispatched, not
        // whether the handler had been entered.
        const auto envelope = errorOf(Server::targetAttributionFailureResponse(
            clickPlan, failure, afterExecution ? std::optional(nothing) : std::nullopt, std::nullopt, afterExecution));
        EXPECT_EQ(envelope.errorCode(), Code::invalidRequest);
        EXPECT_EQ(envelope.message(), "Bridge operation was refused because its target receipt is invalid.");
        EXPECT_EQ(envelope.actionFailureHint(),
                  "List the application or window again (desktop_apps, desktop_windows) and retry with "
                  "its new target.");
        EXPECT_EQ(envelope.context(), "bridge_target_attribution:missing_process_generation");
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        EXPECT_EQ(envelope.actionOutcome()->refusalReason(), RefusalReason::invalidRequest);
    }

    const TovikBridgeRequest read = sample("listWindows");
    const auto readPlan = TovikBridgeOperationResultSemantics::requestPlan(read, Vocabulary::current);
    // A read leaves nothing on the desktop to be unsure about. So even with the after-execution
    // flag set, the answer is a plain invalidRequest with no action outcome, and the failure's own
    // message moves into the details.
    const auto readResponse = Server::targetAttributionFailureResponse(readPlan, failure, std::nullopt, std::nullopt, true);
    const auto envelope = errorOf(readResponse);
    EXPECT_EQ(envelope.errorCode(), Code::invalidRequest);
    EXPECT_EQ(envelope.message(), "Bridge operation target attribution failed");
    EXPECT_EQ(envelope.details(), "pid only");
    EXPECT_EQ(envelope.context(), "bridge_target_attribution:missing_process_generation");
    EXPECT_FALSE(envelope.actionOutcome());
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
}

// An earlier failure is quoted inside the attribution's cause, cut to 512 characters for its
// message and 1536 for its own cause. The limits count characters as a reader sees them, not
// bytes, so a cut cannot split an accent from its letter.
TEST(TovikBridgeAttestedResponses, AttributionCauseQuotesTheOriginalFailureInBoundedCharacters) {
    const TovikBridgeRequest click = sample("targetedClick");
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(click, Vocabulary::current);
    const TovikBridgeTargetAttributionFailure failure(TovikBridgeTargetAttributionFailure::Code::incompleteExactWindow,
                                                      "no receipt",
                                                      TovikBridgeTargetAttributionFailure::Stage::postExecution);
    // "é" written as e and a combining accent: one character of three bytes.
    const std::string character = "e\xCC\x81";
    // 600 characters of three bytes make 1800 bytes, of which 512 characters, or 1536 bytes, may
    // stay. A limit of 512 bytes would stop inside the 171st character, since 170 of them take 510
    // bytes. The cause is plain ASCII, so 1600 letters are cut to 1536.
    std::string message;
    std::string cause;
    for (int index = 0; index < 600; ++index) message += character;
    for (int index = 0; index < 1600; ++index) cause += "c";
    struct Case {
        std::string name;
        std::optional<std::string> originalCause;
        std::string expected;
    };
    std::string first512;
    for (int index = 0; index < 512; ++index) first512 += character;
    // An empty cause and an absent one must read alike: the "Original cause:" line is left out in
    // both, so the text does not end in a label with nothing after it.
    const std::vector<Case> cases{
        {"long cause", cause, "no receipt\nOriginal operation failure: " + first512 + "\nOriginal cause: " +
                                  std::string(1536, 'c')},
        {"empty cause", std::string(), "no receipt\nOriginal operation failure: " + first512},
        {"no cause", std::nullopt, "no receipt\nOriginal operation failure: " + first512},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Only the message and the cause of this earlier failure differ between the cases. It goes
        // in as the fourth argument, where the other attribution tests pass nothing and therefore
        // get the attribution's own message alone as the cause.
        const auto original = DesktopActionFailure::indeterminate(Route::bridge, std::nullopt,
                                                                  DesktopActionOutcome::IndeterminateEvidence::responseLost,
                                                                  std::nullopt, message, std::nullopt, testCase.originalCause);
        const auto envelope =
            errorOf(Server::targetAttributionFailureResponse(plan, failure, clickDelivered(), original, true));
        EXPECT_EQ(envelope.actionFailureCauseDescription(), testCase.expected);
    }
}

// The listener's real authority, recording in order every call the road makes of it and failing
// the ones a test chooses. Each payload it is asked to sign is checked against the rules a client
// holds receipts to before anything else happens, so a broken target state that reached signing
// is counted even when the signing then fails.
class AttestedRoadAuthority final : public TovikBridgeOperationReceiptAuthority {
public:
    using Base = TovikBridgeOperationReceiptAuthority;
    using Base::Base;

    // Thrown instead of claiming or signing while set.
    std::exception_ptr claimFailure;
    // Both failures stay in force until they are replaced or cleared. A test that reuses the
    // authority for another request has to reset them, as the matrix of exits does after each
    // request.
    std::exception_ptr signingFailure;

    TovikBridgeOperationSessionClaimResult claim(const TovikBridgeAttestedOperationRequest& request,
                                                 const TovikBridgePeer& peer,
                                                 const ProcessStartIdentityProvider& currentProcessStartIdentity =
                                                     defaultProcessStartIdentity()) override {
        // Recorded before the chosen failure is thrown, so a claim that fails still shows up in
        // calls(). That lets a test prove that nothing else was asked of the authority after it.
        record("claim");
        if (claimFailure) std::rethrow_exception(claimFailure);
        auto result = Base::claim(request, peer, currentProcessStartIdentity);
        // Only an accepted claim is kept. A rollover or a thrown error leaves lastClaim() as it
        // was, while the call itself has been recorded already.
        if (const auto* accepted = result.as<TovikBridgeOperationSessionClaimResult::Accepted>()) {
            const std::lock_guard guard(lock_);
            claims_.push_back(accepted->claim);
        }
        return result;
    }
    TovikBridgeOperationReceipt signAndArchive(const TovikBridgeOperationReceiptPayload& payload,
                                               const std::shared_ptr<TovikBridgeOperationSessionClaim>& claim) override {
        // Counts attempts, not receipts: with signingFailure set, count("sign") is still 1. The
        // matrix of exits relies on this to tell a request that failed while signing from one that
        // stopped before it.
        record("sign");
        if (!followsReceiptRules(payload)) {
            const std::lock_guard guard(lock_);
            ++unlawfulSignings_;
        }
        if (signingFailure) std::rethrow_exception(signingFailure);
        return Base::signAndArchive(payload, claim);
    }
    // Has no failure to inject, because tests use it as the end mark of a request. It is recorded
    // before the base class acts, so even a completion that throws there is counted.
    void complete(const std::shared_ptr<TovikBridgeOperationSessionClaim>& claim) override {
        record("complete");
        Base::complete(claim);
    }

    // Returns a copy taken under the lock, so a caller can compare or index the list without
    // holding anything while the road goes on recording.
    std::vector<std::string> calls() const {
        const std::lock_guard guard(lock_);
        return calls_;
    }
    std::int64_t count(const std::string& call) const {
        const std::lock_guard guard(lock_);
        return std::count(calls_.begin(), calls_.end(), call);
    }
    // Null when no claim was accepted since the last forgetCalls(). Shared ownership keeps the
    // claim readable after the road has let go of it, which is how a test can check its final
    // state.
    std::shared_ptr<TovikBridgeOperationSessionClaim> lastClaim() const {
        const std::lock_guard guard(lock_);
        return claims_.empty() ? nullptr : claims_.back();
    }
    std::int64_t unlawfulSignings() const {
        const std::lock_guard guard(lock_);
        return unlawfulSignings_;
    }
    // Clears what belongs to one request. The count of unlawful signings and the chosen failures
    // stay, so a payload that broke the rules early in a long test is still reported at its end.
    void forgetCalls() {
        const std::lock_guard guard(lock_);
        calls_.clear();
        claims_.clear();
    }

private:
    // validateTargetState speaks by throwing, and only the receipt error is turned into false
    // here. An exception of another type passes through to the road like any other signing error.
    static bool followsReceiptRules(const TovikBridgeOperationReceiptPayload& payload) {
        try {
            payload.validateTargetState();
        } catch (const TovikBridgeOperationReceiptError&) {
            return false;
        }
        // A focused element is allowed only beside a window target. A payload without a focused
        // element passes whatever its target is; one with a focused element and a global or absent
        // target does not.
        const bool focusedOnWindow = !payload.focusedElement() ||
                                     (payload.target() && payload.target()->is<TovikBridgeOperationTargetReceipt::Window>());
        // Equal start and completion times are fine, for example 1,000,000 and 1,000,000, but
        // completion may not lie before the start. The request ID has to be the one derived from
        // session and sequence, so an ID picked freely fails even if everything else fits.
        return focusedOnWindow && !payload.sessionAttestationSHA256().empty() && payload.remainingClaimCount() >= 0 &&
               payload.completedAtUnixMilliseconds() >= payload.startedAtUnixMilliseconds() &&
               payload.requestID() == Coding::deterministicRequestID(payload.sessionID(), payload.sessionSequence());
    }
    void record(std::string call) {
        const std::lock_guard guard(lock_);
        calls_.push_back(std::move(call));
    }

    // Mutable so that the const readers can lock it. It is not recursive and record() takes it by
    // itself, so code that already holds it must not call record(); claim() and signAndArchive()
    // lock only after their call has been recorded.
    mutable std::mutex lock_;
    std::vector<std::string> calls_;
    std::vector<std::shared_ptr<TovikBridgeOperationSessionClaim>> claims_;
    std::int64_t unlawfulSignings_ = 0;
};

// A receipt wall clock that answers its reads in turn, the last one from then on.
class AttestedRoadClock final : public platform::WallClock {
public:
    // Needs at least one time, because now() takes the last index from the list's size. A list of
    // one gives a clock that stands still.
    explicit AttestedRoadClock(std::vector<platform::Date> reads) : reads_(std::move(reads)) {}

    platform::Date now() const override {
        const std::lock_guard guard(lock_);
        // The counter keeps growing while the index stops at the last entry. With the two reads
        // 1000 s and 995 s, the calls return 1000, 995, 995 and so on, so the first reader sees
        // the start and every later one sees the step back.
        const std::size_t read = std::min(next_++, reads_.size() - 1);
        return reads_[read];
    }

private:
    mutable std::mutex lock_;
    const std::vector<platform::Date> reads_;
    mutable std::size_t next_ = 0;
};

// 1,000,000 ms since 1970, and an instant no receipt time can state.
constexpr platform::Date kAttestedRoadStart = platform::Date::fromSecondsSince1970(1000.0);
// 1e300 seconds would be 1e303 milliseconds, while a signed 64-bit count ends near 9.2e18.
// Converting it has to be refused, not rounded or wrapped.
constexpr platform::Date kAttestedRoadUnreadable = platform::Date::fromSecondsSince1970(1e300);

// Ties a server with fake services to an authority that records its calls. The server is built
// without that authority: tests either pass it in an encoding context or bind it for the length of
// a call through the request context. The directories come from the base fixture.
class TovikBridgeAttestedOperationsTest : public bridge::testing::AuthorityTest {
protected:
    void SetUp() override {
        server = fakes::makeServer(fakes::serverParameters(std::make_shared<fakes::FakeServices>(std::nullopt), temp));
        // The server and the fixture share this clock, so a test can move the time later with
        // clock->set() and need not build the server again. The matrix of exits installs another
        // clock per request.
        server->setReceiptWallClock(clock);
    }

    // Keeps the request together with its accepted claim. Both go into an encoding context, and
    // they must belong together: the receipt states the request's hash and the claim's session.
    struct Claimed {
        TovikBridgeAttestedOperationRequest attested;
        std::shared_ptr<TovikBridgeOperationSessionClaim> claim;
    };

    // Goes straight to the authority, past the server, and leaves the claim pending, so a test can
    // call a single later step by itself. Every call opens a new session, which is why sequence 0
    // is free each time.
    Claimed claimed(TovikBridgeRequest request, const TovikBridgeNegotiatedSessionCapabilities& capabilities) {
        const auto session = authority->createSession(platform::UUID::random(), peer, capabilities, std::nullopt);
        const TovikBridgeOperationSessionSequence sequence(0);
        TovikBridgeAttestedOperationRequest attested = fakes::attestedRequest(
            authority->attestation().listenerInstanceID, session, sequence, std::move(request));
        const auto result = authority->claim(attested, peer);
        const auto* accepted = result.as<TovikBridgeOperationSessionClaimResult::Accepted>();
        // Anything but an accepted claim means the set-up itself is broken. Throwing here ends the
        // test before it could use a null claim.
        if (!accepted) throw std::logic_error("claim refused");
        return Claimed{std::move(attested), accepted->claim};
    }

    // Uses files and temp from the base fixture, which exist already when this initialiser runs.
    // Being a shared pointer to the recording type, it can be handed on as a plain authority while
    // the tests still reach the recorded calls.
    std::shared_ptr<AttestedRoadAuthority> authority = std::make_shared<AttestedRoadAuthority>(
        bridge::testing::kSocketPath, 16384, 64, 4, 16, files.fileSystem(),
        TovikBridgeOperationReceiptAuthority::defaultSessionAttestationWriter(), temp.path());
    TovikBridgePeer peer = bridge::testing::peerOf(bridge::testing::ownProcess());
    platform::UUID clientInstanceID = platform::UUID::random();
    // Starts at 1000 s, which receipts state as 1,000,000 ms. Several tests compare with that
    // number or with times half a second or a second away from it, so another start value would
    // have to be changed there too.
    std::shared_ptr<platform::FixedWallClock> clock =
        std::make_shared<platform::FixedWallClock>(platform::Date::fromSecondsSince1970(1000.0));
    std::shared_ptr<Server> server;
};

// ---- Terminal outcomes

TEST(TovikBridgeTerminalOutcomes, EnvelopeBuildersGiveReadsARefusalAndMutationsAnIndeterminateOutcome) {
    const TovikBridgeErrorEnvelope notFound(Code::notFound, "No such window", "window 7");
    const TovikBridgeRequest read = sample("listWindows");
    const auto readPlan = TovikBridgeOperationResultSemantics::requestPlan(read, Vocabulary::current);

    // Code, message and details stay as thrown, and only an outcome is added. For notFound the
    // reason is targetUnavailable, and as a read cannot have changed anything it is a refusal and
    // not an uncertainty.
    const auto refused = Server::targetlessReadOnlyFailureEnvelope(notFound, readPlan);
    EXPECT_EQ(refused.errorCode(), Code::notFound);
    EXPECT_EQ(refused.message(), "No such window");
    EXPECT_EQ(refused.details(), "window 7");
    EXPECT_FALSE(refused.operationMayHaveCompleted());
    EXPECT_EQ(refused.actionOutcome()->refusalReason(), RefusalReason::targetUnavailable);

    // The same envelope for an operation that may have changed something: the code stays notFound,
    // but now completion is unknown, a hint to observe first is added, and the details "window 7"
    // serve as the cause.
    const auto indeterminate = Server::canonicalMutationFailureEnvelope(notFound, true);
    EXPECT_EQ(indeterminate.errorCode(), Code::notFound);
    EXPECT_TRUE(indeterminate.operationMayHaveCompleted());
    EXPECT_EQ(indeterminate.actionOutcome()->evidence(), DesktopActionOutcome::Evidence::completionUnknown);
    EXPECT_EQ(indeterminate.actionFailureHint(), "Observe the intended target before retrying this operation.");
    EXPECT_EQ(indeterminate.actionFailureCauseDescription(), "window 7");
    EXPECT_EQ(indeterminate.context(), std::nullopt);

    // Unchanged: no mutation possible; an outcome already there; for reads also anything that
    // says the operation ran.
    EXPECT_FALSE(Server::canonicalMutationFailureEnvelope(notFound, false).actionOutcome());
    // The refusal built above already knows that nothing was dispatched. Replacing it with
    // completionUnknown would lose that, so an outcome that is present wins over the one the
    // function would add.
    EXPECT_EQ(Server::canonicalMutationFailureEnvelope(refused, true).actionOutcome(), refused.actionOutcome());
    EXPECT_EQ(Server::targetlessReadOnlyFailureEnvelope(indeterminate, readPlan).actionOutcome(),
              indeterminate.actionOutcome());
    // Has no outcome, only the flag that the operation may have completed. Adding a refusal would
    // contradict that flag, so the read builder has to leave such an envelope alone.
    const TovikBridgeErrorEnvelope mayHaveRun(Code::internalError, "late", std::nullopt, std::nullopt, std::nullopt,
                                              std::nullopt, true);
    EXPECT_FALSE(Server::targetlessReadOnlyFailureEnvelope(mayHaveRun, readPlan).actionOutcome());
    // With a mutation's plan the read builder adds nothing. Otherwise a focus change that failed
    // halfway could be reported as a refusal.
    const TovikBridgeRequest mutation = sample("focusWindow");
    const auto mutationPlan = TovikBridgeOperationResultSemantics::requestPlan(mutation, Vocabulary::current);
    EXPECT_FALSE(Server::targetlessReadOnlyFailureEnvelope(notFound, mutationPlan).actionOutcome());
}

TEST(TovikBridgeTerminalOutcomes, ReadOnlyRefusalReasonsFollowTheEnvelopeCode) {
    const TovikBridgeRequest read = sample("listWindows");
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(read, Vocabulary::current);
    // Several codes share a reason: serverBusy and unauthorizedClient both mean that no session is
    // usable, invalidRequest and decodingFailed both blame the request, and versionMismatch and
    // internalError both map to runtimeIncompatible. A timeout reads as a cancelled request.
    const std::vector<std::pair<Code, RefusalReason>> table{
        {Code::permissionDenied, RefusalReason::permissionDenied},
        {Code::notFound, RefusalReason::targetUnavailable},
        {Code::timeout, RefusalReason::requestCancelled},
        {Code::invalidRequest, RefusalReason::invalidRequest},
        {Code::operationNotSupported, RefusalReason::operationUnsupported},
        {Code::serverBusy, RefusalReason::transportSessionUnavailable},
        {Code::versionMismatch, RefusalReason::runtimeIncompatible},
        {Code::unauthorizedClient, RefusalReason::transportSessionUnavailable},
        {Code::decodingFailed, RefusalReason::invalidRequest},
        {Code::internalError, RefusalReason::runtimeIncompatible},
    };
    for (const auto& [code, reason] : table) {
        SCOPED_TRACE(std::string(platform::rawValue(code)));
        const auto envelope = Server::targetlessReadOnlyFailureEnvelope(TovikBridgeErrorEnvelope(code, "m"), plan);
        EXPECT_EQ(envelope.actionOutcome()->refusalReason(), reason);
    }
}

// terminalResponse runs the routing callback it is given and catches what it throws, so each block
// below throws a different kind of error or returns a success and checks the handled response. The
// form of the answer, projected or plain, comes from the plan.
TEST_F(TovikBridgeAttestedOperationsTest, TerminalResponseTurnsEveryRoutingErrorIntoAHandledResponse) {
    const TovikBridgeRequest click = projected(sample("targetedClick"));
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(click, Vocabulary::current);

    // A cancelled projected mutation may already have run.
    const auto cancelled = Server::terminalResponse(plan, peer, [](const auto&, const auto&) -> TovikBridgeHandledResponse {
        // Cancellation is answered with the timeout code and a fixed message. Since the plan is
        // for a click, the outcome is completionUnknown: the cancellation may have arrived after
        // the click went out.
        throw platform::CancellationError();
    });
    const auto& projection = projectionOf(cancelled.response);
    const auto& inner = errorOf(projection.response);
    EXPECT_EQ(inner.errorCode(), Code::timeout);
    EXPECT_EQ(inner.message(), "Bridge request was cancelled");
    EXPECT_EQ(inner.actionOutcome()->evidence(), DesktopActionOutcome::Evidence::completionUnknown);
    EXPECT_EQ(projection.outcome, inner.actionOutcome());

    // A success's projected outcome is always the bridge's.
    const auto success = Server::terminalResponse(plan, peer, [](const auto&, const auto&) {
        // The handler reports its mutation with the local route, as a service in this process
        // would. Only the projected copy for the client is rerouted; the mutation kept in the
        // handled response must stay as the handler gave it, which the last check confirms.
        return TovikBridgeHandledResponse{TovikBridgeResponse::ok(),
                                          TovikBridgeHandledResponse::Mutation{
                                              clickDelivered().outcome(),
                                              TovikBridgeHandledResponse::Mutation::TargetDisposition::requestPinned()},
                                          std::nullopt, std::nullopt};
    });
    EXPECT_EQ(projectionOf(success.response).outcome->route(), Route::bridge);
    EXPECT_EQ(success.mutation->outcome.route(), Route::local);

    // An action failure keeps its own outcome, rerouted to the bridge, and its leaf evidence.
    const TovikBridgeRequest focus = sample("focusWindow");
    const auto focusPlan = TovikBridgeOperationResultSemantics::requestPlan(focus, Vocabulary::current);
    const auto failed = Server::terminalResponse(focusPlan, peer, [](const auto&, const auto&) -> TovikBridgeHandledResponse {
        // One unit was sent and no change was seen. That is more than completionUnknown says, so
        // the evidence has to survive as observedNoChange together with the handler's own message
        // and hint.
        throw DesktopActionFailure::suspectedNoop(
            Route::local, Delivery{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background},
            DesktopActionOutcome::DispatchUnitCount::one(), "nothing moved", "look again", std::nullopt);
    });
    const auto& failure = errorOf(failed.response);
    EXPECT_EQ(failure.errorCode(), Code::internalError);
    EXPECT_EQ(failure.message(), "nothing moved");
    EXPECT_EQ(failure.actionFailureHint(), "look again");
    EXPECT_EQ(failure.actionOutcome()->route(), Route::bridge);
    EXPECT_EQ(failure.actionOutcome()->evidence(), DesktopActionOutcome::Evidence::observedNoChange);
    // Even with no change observed, a unit was dispatched. The flag must therefore stay set, and a
    // caller may not treat this as an operation that did not run.
    EXPECT_TRUE(failure.operationMayHaveCompleted());
    EXPECT_FALSE(failed.mutation);

    // Any other error of a mutation gets the indeterminate outcome.
    const auto other = Server::terminalResponse(focusPlan, peer, [](const auto&, const auto&) -> TovikBridgeHandledResponse {
        // An error with nothing but a domain and a code says nothing about what was done. For a
        // mutation it has to be taken as possibly completed.
        throw platform::ErrorObject("test.domain", 3);
    });
    EXPECT_EQ(errorOf(other.response).errorCode(), Code::internalError);
    EXPECT_EQ(errorOf(other.response).actionOutcome()->evidence(), DesktopActionOutcome::Evidence::completionUnknown);
}

TEST_F(TovikBridgeAttestedOperationsTest, AnInvalidProjectedCarriageIsAProjectedFailureAndIsNotRouted) {
    // A read cannot travel as a projected action.
    const TovikBridgeRequest wrapped = projected(sample("listWindows"));
    // Planning does not reject the bad wrapping; it is terminalResponse that does, before it calls
    // the route. The flag below proves that order, since a route that ran would have returned a
    // success.
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(wrapped, Vocabulary::current);
    bool routed = false;
    const auto handled = Server::terminalResponse(plan, peer,
                                                  [&](const auto&, const auto&) {
                                                      routed = true;
                                                      return okHandled();
                                                  });
    EXPECT_FALSE(routed);
    EXPECT_EQ(errorOf(projectionOf(handled.response).response).errorCode(), Code::invalidRequest);
}

TEST(TovikBridgeTerminalOutcomes, ProjectedFailureOutsideAttestedSemanticsDropsACompositeOutcome) {
    // The same envelope goes through projectedFailure twice, first with no context bound and then
    // inside attested semantics. Only the context differs, so it alone decides whether a composite
    // delivery may be named.
    const auto composite = DesktopActionFailure::indeterminate(
        Route::bridge, Delivery{Delivery::Mechanism::composite, Delivery::Mode::background},
        DesktopActionOutcome::IndeterminateEvidence::completionUnknown, std::nullopt, "typing lost", std::nullopt,
        std::nullopt);
    const TovikBridgeErrorEnvelope envelope(Code::internalError, composite);

    const auto legacy = Server::projectedFailure(envelope, true);
    // The outcome has to vanish from both places. Dropping it only beside the response would leave
    // the composite mechanism readable in the inner envelope.
    EXPECT_FALSE(projectionOf(legacy.response).outcome);
    EXPECT_FALSE(errorOf(projectionOf(legacy.response).response).actionOutcome());

    // withValue binds the flag for the length of the callback only, so the projected failure has
    // to be built inside it. Here the outcome arrives unchanged.
    const auto attested = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().withValue(
        true, [&] { return Server::projectedFailure(envelope, true); });
    EXPECT_EQ(projectionOf(attested.response).outcome, envelope.actionOutcome());
}

// ---- Compatibility refusals and execution

TEST(TovikBridgeAttestedExecution, BackgroundScrollNeedsThePinnedReceiptAndCoordinatesNeedProtocolOneFortyThree) {
    const TovikBridgeRequest point = sample("targetedScroll");
    const TovikBridgeRequest element = scrollWithoutPoint();
    const TovikBridgeRequest plain = sample("scroll");
    // Holds the request by reference, so the three requests above must stay alive as long as the
    // table does.
    struct Case {
        std::string name;
        const TovikBridgeRequest& request;
        std::optional<TovikBridgeNegotiatedSessionCapabilities> capabilities;
        bool compatible;
    };
    // Each row spoils one condition. An element scroll needs the pinned receipt and at least 1.35;
    // a point needs coordinate scroll and at least 1.43 on top of that. Versions compare major
    // number first, so 2.0 passes although its minor number 0 is below 43. The plain scroll is
    // turned down on 1.34 even with both capabilities.
    const std::vector<Case> cases{
        {"no capabilities", element, std::nullopt, false},
        {"no pinned receipt", element, sessionCapabilities({1, 43}, false, true), false},
        {"element on 1.35", element, sessionCapabilities({1, 35}, true, false), true},
        {"element on 1.34", element, sessionCapabilities({1, 34}, true, true), false},
        {"point without coordinate scroll", point, sessionCapabilities({1, 43}, true, false), false},
        {"point on 1.42", point, sessionCapabilities({1, 42}, true, true), false},
        {"point on 1.43", point, sessionCapabilities({1, 43}, true, true), true},
        {"point on 2.0", point, sessionCapabilities({2, 0}, true, true), true},
        {"plain scroll below 1.35", plain, sessionCapabilities({1, 34}, true, true), false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(Server::isBackgroundScrollRuntimeCompatible(testCase.request, testCase.capabilities),
                  testCase.compatible);
    }
    // The argument picks the message: true speaks of coordinate scroll, false of an exact-window
    // receipt. Apart from that this is a refusal before dispatch, so it also says that nothing can
    // have run.
    const auto coordinates = Server::requestPinnedExactWindowScrollRuntimeIncompatibleEnvelope(true);
    EXPECT_EQ(coordinates.errorCode(), Code::versionMismatch);
    EXPECT_EQ(coordinates.message(), "This Bridge session does not support background coordinate scroll.");
    EXPECT_EQ(coordinates.actionFailureHint(), "Update and relaunch Tovik before retrying background scroll.");
    EXPECT_EQ(coordinates.context(), "bridge_exact_scroll_receipt:runtime_incompatible");
    EXPECT_EQ(coordinates.actionOutcome()->refusalReason(), RefusalReason::runtimeIncompatible);
    EXPECT_FALSE(coordinates.operationMayHaveCompleted());
    EXPECT_EQ(Server::requestPinnedExactWindowScrollRuntimeIncompatibleEnvelope(false).message(),
              "This Bridge session cannot preserve an exact-window scroll receipt.");

    // Here the function finds the wording by itself from the plan. The sample has a point, so the
    // coordinate message is expected, and the wrapped request gives it projected form.
    const TovikBridgeRequest wrapped = projected(point);
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(wrapped, Vocabulary::current);
    const auto refusal = Server::requestPinnedExactWindowScrollRuntimeRefusal(plan);
    EXPECT_EQ(projectionOf(refusal).outcome, coordinates.actionOutcome());
    EXPECT_EQ(errorOf(projectionOf(refusal).response).message(), coordinates.message());
}

TEST_F(TovikBridgeAttestedOperationsTest, ARefusedCoordinateScrollIsSignedOverTheBytesTheClientRehashes) {
    // Protocol 1.43 and the pinned receipt are present and only coordinate scroll is not, so the
    // refusal can have no other cause.
    const auto [attested, claim] = claimed(projected(sample("targetedScroll")), sessionCapabilities({1, 43}, true, false));
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(attested.request, Vocabulary::current);
    // The wall clock steps back while the operation runs.
    const Server::OperationReceiptEncodingContext context{attested.request, plan, attested, authority, claim, 1'000'500};

    // Returns finished bytes when the scroll is refused and nothing when it may go on. The context
    // carries what the receipt needs beyond the answer itself: request, plan, authority, claim and
    // start time.
    const auto bytes = server->exactScrollCompatibilityRefusal(attested.request, *claim, context);
    ASSERT_TRUE(bytes);
    const auto decoded = platform::json::decode<TovikBridgeResponse>(*bytes, platform::json::CoderOptions::bridge());
    const auto* answer = decoded.as<TovikBridgeResponse::AttestedOperation>();
    ASSERT_TRUE(answer);
    const auto& receipt = answer->value->receipt;
    EXPECT_NO_THROW(receipt.validateSignature(authority->attestation().publicKey));
    const auto& payload = receipt.payload;
    EXPECT_EQ(payload.requestSHA256(), Coding::sha256(Coding::canonicalData(attested.request)));
    // Hashed from the response as decoded from the wire, not from one kept by the server. That is
    // what a client does, so the hash fits only if encoding and decoding give back the same
    // canonical data.
    EXPECT_EQ(payload.responseSHA256(), Coding::sha256(Coding::canonicalData(answer->value->response)));
    EXPECT_EQ(payload.operation(), TovikBridgeOperation::targetedScroll);
    // A refusal before dispatch touched no target, and naming one was not even tried. Both fields
    // stay empty, and the outcome alone explains why.
    EXPECT_FALSE(payload.target());
    EXPECT_FALSE(payload.targetAttributionFailure());
    EXPECT_EQ(payload.outcome()->refusalReason(), RefusalReason::runtimeIncompatible);
    // The operation started at 1,000,500 ms, but the clock now reads 1,000,000. Completion is
    // lifted to the start, so both state 1,000,500 and the receipt does not end before it began.
    EXPECT_EQ(payload.startedAtUnixMilliseconds(), 1'000'500);
    EXPECT_EQ(payload.completedAtUnixMilliseconds(), 1'000'500);
    EXPECT_EQ(payload.sessionAttestationSHA256(), Coding::sha256(Coding::canonicalData(claim->sessionAttestation())));
    EXPECT_EQ(payload.listenerPublicKeySHA256(), Coding::sha256(authority->attestation().publicKey));
    EXPECT_EQ(payload.remainingClaimCount(), claim->remainingClaimCount());
    EXPECT_EQ(errorOf(projectionOf(answer->value->response).response).message(),
              "This Bridge session does not support background coordinate scroll.");
    // Signed, but not complete: this step leaves the end of the claim to its caller. The road
    // tests below show that the server completes it after everything else.
    EXPECT_EQ(claim->state(), TovikBridgeOperationSessionClaim::State::signed_);
}

TEST_F(TovikBridgeAttestedOperationsTest, CompletionTimeFollowsTheWallClockWhenItMovesOn) {
    const auto [attested, claim] = claimed(projected(scrollWithoutPoint()), sessionCapabilities({1, 34}, true, true));
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(attested.request, Vocabulary::current);
    // The counterpart of the clock that steps back. The start is 999,000 ms and the clock reads
    // 1,000,000, so completion takes the clock's value, one second after the start.
    const Server::OperationReceiptEncodingContext context{attested.request, plan, attested, authority, claim, 999'000};
    const auto bytes = server->exactScrollCompatibilityRefusal(attested.request, *claim, context);
    ASSERT_TRUE(bytes);
    const auto decoded = platform::json::decode<TovikBridgeResponse>(*bytes, platform::json::CoderOptions::bridge());
    const auto& payload = decoded.as<TovikBridgeResponse::AttestedOperation>()->value->receipt.payload;
    EXPECT_EQ(payload.completedAtUnixMilliseconds(), 1'000'000);
    EXPECT_EQ(errorOf(projectionOf(decoded.as<TovikBridgeResponse::AttestedOperation>()->value->response).response)
                  .message(),
              "This Bridge session cannot preserve an exact-window scroll receipt.");
}

TEST_F(TovikBridgeAttestedOperationsTest, AScrollTheSessionCanReceiptIsNotRefused) {
    // An element scroll needs neither coordinate scroll nor a version above 1.35, so this session
    // is just sufficient.
    const auto [attested, claim] = claimed(scrollWithoutPoint(), sessionCapabilities({1, 35}, true, false));
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(attested.request, Vocabulary::current);
    const Server::OperationReceiptEncodingContext context{attested.request, plan, attested, authority, claim, 0};
    EXPECT_FALSE(server->exactScrollCompatibilityRefusal(attested.request, *claim, context));
    // Nothing was signed and the claim is still pending. It must be, because the caller goes on to
    // execute the scroll and needs this claim for the receipt of the result.
    EXPECT_EQ(claim->state(), TovikBridgeOperationSessionClaim::State::pending);
}

TEST_F(TovikBridgeAttestedOperationsTest, ATargetStateThatBreaksTheReceiptRulesIsNeverSigned) {
    const auto [attested, claim] = claimed(projected(sample("targetedScroll")), sessionCapabilities({1, 43}, true, false));
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(attested.request, Vocabulary::current);
    const Server::OperationReceiptEncodingContext context{attested.request, plan, attested, authority, claim, 0};
    const auto refusal = Server::requestPinnedExactWindowScrollRuntimeRefusal(plan);
    const TovikBridgeTargetAttributionFailure failure(TovikBridgeTargetAttributionFailure::Code::incompleteExactWindow,
                                                      "m", TovikBridgeTargetAttributionFailure::Stage::preDispatch);
    // The third member of the target state is an attribution failure and the fourth its evidence,
    // and a receipt must have both or neither. The empty evidence list in the last row still
    // counts as present, so it breaks the rule without a failure beside it.
    const std::vector<std::pair<std::string, std::pair<TovikBridgeResponse, Server::OperationReceiptTargetState>>> cases{
        {"no target for a success", {TovikBridgeResponse::ok(), {}}},
        {"failure without evidence", {refusal, {std::nullopt, std::nullopt, failure, std::nullopt}}},
        {"evidence without failure",
         {refusal, {std::nullopt, std::nullopt, std::nullopt, std::vector<TovikBridgeOperationTargetEvidence>{}}}},
    };
    for (const auto& [name, input] : cases) {
        SCOPED_TRACE(name);
        try {
            (void)server->encodeAttestedResponse(input.first, input.second, std::nullopt, context);
            ADD_FAILURE() << "signed";
        } catch (const TovikBridgeOperationReceiptError& error) {
            // Searching backwards from position 0 can match only at the very start, so this checks
            // the prefix and leaves open which part of the receipt is named after it.
            EXPECT_EQ(error.localizedDescription().rfind("Bridge operation receipt does not match the receipt ", 0), 0u)
                << error.localizedDescription();
        }
        // A rejected state must not use up the claim. The loop depends on that too, since all
        // three cases are tried with the same one.
        EXPECT_EQ(claim->state(), TovikBridgeOperationSessionClaim::State::pending);
    }
    EXPECT_EQ(authority->count("sign"), 0) << "a broken target state reached the authority";
}

TEST_F(TovikBridgeAttestedOperationsTest, ExecutionBindsTheSessionForTheRouteOnlyAndCanonicalisesReadFailures) {
    const auto capabilities = sessionCapabilities({1, 43}, true, true, true);
    const auto [attested, claim] = claimed(sample("listWindows"), capabilities);
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(attested.request, Vocabulary::current);
    // Copied inside the route because the bindings end when it returns. Reading them afterwards
    // would show only the empty defaults, which is exactly what the checks after the call look
    // for.
    std::optional<TovikBridgeNegotiatedSessionCapabilities> seenCapabilities;
    bool seenAttested = false;
    std::optional<TovikBridgeBrowserHandoffOperationContext> seenHandoff;
    const auto handled = Server::executeAttestedOperation(
        plan, *claim, clientInstanceID, peer, [&](const auto&, const auto&) -> TovikBridgeHandledResponse {
            seenCapabilities = TovikBridgeRequestContext::negotiatedSessionCapabilities().get();
            seenAttested = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
            seenHandoff = TovikBridgeRequestContext::browserHandoffOperation().get();
            // Thrown on purpose instead of returning a success: it shows that the bindings are
            // undone on the way out of a failure as well, and that a failed read leaves execution
            // with its refusal outcome already attached.
            throw TovikBridgeErrorEnvelope(Code::notFound, "No such window", "window 7");
        });
    EXPECT_EQ(seenCapabilities, capabilities);
    EXPECT_TRUE(seenAttested);
    // The handoff context names this very request, its session's client instance and its peer.
    ASSERT_TRUE(seenHandoff);
    EXPECT_EQ(seenHandoff->requestID, claim->requestID());
    EXPECT_EQ(seenHandoff->clientInstanceID, clientInstanceID);
    EXPECT_EQ(seenHandoff->peer.processIdentifier, peer.processIdentifier);
    EXPECT_EQ(seenHandoff->peer.liveIdentity, peer.liveIdentity);
    // All three reads happen outside the execution. A value still bound here would let the next
    // plain request on this thread be treated as attested.
    EXPECT_FALSE(TovikBridgeRequestContext::browserHandoffOperation().get());
    EXPECT_FALSE(TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get());
    EXPECT_FALSE(TovikBridgeRequestContext::negotiatedSessionCapabilities().get());
    const auto envelope = errorOf(handled.response);
    EXPECT_EQ(envelope.actionOutcome()->refusalReason(), RefusalReason::targetUnavailable);
    EXPECT_EQ(envelope.details(), "window 7");
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
}

// An attested execution that runs out of memory at any step answers with a handled response or
// hands the want of memory to the attested road, which answers the request; it never ends the
// process. Each allocation of the execution is refused once in turn, for a route that answers and
// one that fails, in a child process of the test's own.
TEST_F(TovikBridgeAttestedOperationsTest, AnExecutionWithoutMemoryAnswersOrHandsTheWantOfMemoryOn) {
    using platform::testing::AllocationRefusal;
    const auto capabilities = sessionCapabilities({1, 43}, true, true, true);
    const auto [attested, claim] = claimed(sample("focusWindow"), capabilities);
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(attested.request, Vocabulary::current);
    // The first route must end in something other than an error response and the second in an
    // error response. With both, allocations on the success path and on the error path are
    // reached.
    const std::vector<std::pair<std::string, Server::AttestedRouting>> routes{
        {"answering", [](const auto&, const auto&) { return okHandled(); }},
        {"failing", [](const auto&, const auto&) -> TovikBridgeHandledResponse {
             throw platform::ErrorObject("test.domain", 3);
         }},
    };
    // In this style GoogleTest starts the test binary again for the child, which runs this test
    // from its beginning. The set-up above is therefore done once more there, and the armed
    // refusals cannot disturb the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto sweep = [&] {
        std::string complaints;
        std::int64_t refused = 0;
        for (const auto& [name, route] : routes) {
            // One execution per ordinal, refusing its first allocation, then its second, and so
            // on. If a route makes 12 allocations, ordinals 1 to 12 are refused and 13 is not
            // reached, which ends the loop for that route. The bound of 5000 keeps a run that does
            // not settle from going on for ever.
            for (std::int64_t ordinal = 1; ordinal <= 5000; ++ordinal) {
                bool answered = false;
                bool wanting = false;
                AllocationRefusal::arm(AllocationRefusal::thisThread(), ordinal);
                try {
                    // Compares the kind of answer with the kind expected of the route. An error
                    // response from the answering route is therefore a complaint: want of memory
                    // there must come out as bad_alloc, not as a failed operation. The same claim
                    // serves every round, as execution alone does not end it.
                    answered = Server::executeAttestedOperation(plan, *claim, clientInstanceID, peer, route)
                                   .response.is<TovikBridgeResponse::Error>() == (name == "failing");
                } catch (const std::bad_alloc&) {
                    wanting = true;
                }
                // Lifted before anything else is done, because building the complaint text needs
                // memory of its own. The result is true when the chosen allocation did not occur.
                const bool unmet = AllocationRefusal::lift();
                if (!answered && !wanting)
                    complaints += name + ", allocation " + std::to_string(ordinal) + ": the wrong answer\n";
                if (unmet)
                    break;
                ++refused;
            }
        }
        // Ends the child process with the verdict. Handing over the number of refusals as well as
        // the complaints lets a sweep that refused nothing be told from one that passed.
        platform::testing::endSweepWithVerdict(complaints, refused, "every execution answered");
    };
    EXPECT_EXIT(sweep(), ::testing::ExitedWithCode(0), "every execution answered");
}

TEST_F(TovikBridgeAttestedOperationsTest, CompositeTypingWithoutItsCapabilityIsRefusedBeforeRouting) {
    const auto [attested, claim] = claimed(compositeTargetedTyping(), sessionCapabilities({1, 43}, true, true, false));
    // Guards the premise: if a clear no longer needed composite delivery, the refusal below would
    // be tested with the wrong request.
    ASSERT_TRUE(attested.request.requiresCompositeTypeDeliverySupport());
    const auto plan = TovikBridgeOperationResultSemantics::requestPlan(attested.request, Vocabulary::current);
    bool routed = false;
    const auto handled =
        Server::executeAttestedOperation(plan, *claim, clientInstanceID, peer, [&](const auto&, const auto&) {
            routed = true;
            return okHandled();
        });
    EXPECT_FALSE(routed);
    const auto envelope = errorOf(handled.response);
    EXPECT_EQ(envelope.errorCode(), Code::operationNotSupported);
    // Refused inside the execution step, before the route, since the session could not describe
    // the delivery truthfully afterwards. The code is operationNotSupported while the outcome
    // gives runtimeIncompatible as the reason, so a client sees both what failed and that an
    // update helps.
    EXPECT_EQ(envelope.message(), "This Bridge session cannot return truthful composite background typing receipts.");
    EXPECT_EQ(envelope.details(), "Bridge protocol 1.36 composite type delivery was not negotiated.");
    EXPECT_EQ(envelope.actionFailureHint(),
              "Update and relaunch Tovik before retrying background clear-and-type input.");
    EXPECT_EQ(envelope.context(), std::nullopt);
    EXPECT_EQ(envelope.actionOutcome()->refusalReason(), RefusalReason::runtimeIncompatible);

    // A plain key needs no composite delivery and is routed.
    auto payload = attested.request.as<TovikBridgeRequest::TargetedTypeActions>()->value;
    // The same payload with a single key press instead of the clear. The earlier claim is used
    // again, because the decision comes from the plan and the session's capabilities, and only the
    // plan has changed.
    payload.actions = {decltype(payload.actions)::value_type::key(SpecialKey::return_)};
    const TovikBridgeRequest plainKey = TovikBridgeRequest::targetedTypeActions(payload);
    const auto plainPlan = TovikBridgeOperationResultSemantics::requestPlan(plainKey, Vocabulary::current);
    (void)Server::executeAttestedOperation(plainPlan, *claim, clientInstanceID, peer,
                                           [&](const auto&, const auto&) {
                                               routed = true;
                                               return okHandled();
                                           });
    EXPECT_TRUE(routed);
}


// ---- The attested road

class TovikBridgeAttestedRoadTest : public TovikBridgeAttestedOperationsTest {
protected:
    // The first call opens the session and later calls share it. The default sequence 0 therefore
    // suits only the first request of a test; a second one with the same number would be turned
    // away as a replay. The session has every capability, so refusals in these tests have other
    // causes.
    TovikBridgeAttestedOperationRequest attestedRequest(TovikBridgeRequest request, std::uint64_t sequence = 0) {
        if (!session)
            session = authority->createSession(platform::UUID::random(), peer,
                                               sessionCapabilities({1, 43}, true, true, true), std::nullopt);
        return attestedRequestIn(*session, std::move(request), sequence);
    }

    // Only builds the request and claims nothing, since here the road itself must make the claim.
    // Passing the session in lets a test choose one with fewer capabilities.
    TovikBridgeAttestedOperationRequest attestedRequestIn(const TovikBridgeOperationSessionAttestation& in,
                                                          TovikBridgeRequest request, std::uint64_t sequence) {
        return fakes::attestedRequest(authority->attestation().listenerInstanceID, in,
                                      TovikBridgeOperationSessionSequence(sequence), std::move(request));
    }

    // How the capacity refusal of plain routing answers.
    static TovikBridgeResponse busyRefusal(const TovikBridgeRequest&) {
        // An error whose outcome is a refusal before dispatch. The road signs a capacity refusal
        // only in this form; the matrix of exits shows that a bare ok in its place is not
        // accepted.
        return TovikBridgeResponse::error(TovikBridgeErrorEnvelope(
            Code::serverBusy, DesktopActionFailure::preDispatchRefusal(Route::bridge,
                                                                       RefusalReason::transportSessionUnavailable,
                                                                       "busy", std::nullopt, std::nullopt, std::nullopt)));
    }

    // The road as request intake runs it on a listener with this fixture's authority.
    std::string handle(const TovikBridgeAttestedOperationRequest& request, const Server::AttestedRouting& route,
                       bool admissionRefused = false, std::optional<TovikBridgePeer> from = std::nullopt,
                       bool withAuthority = true, const Server::AdmissionRefusal& admission = busyRefusal) {
        // The road looks up its authority in the request context, so binding null stands for a
        // listener without one. An empty `from` means the fixture's own peer, and so a request
        // without any peer cannot be made through this helper.
        return TovikBridgeRequestContext::operationReceiptAuthority().withValue(
            withAuthority ? authority : nullptr, [&] {
                return server->handleAttestedOperation(request, from ? from : std::optional(peer), admissionRefused,
                                                       route, admission);
            });
    }

    // The road throws an envelope when it has no receipt to give and returns bytes when it has
    // one. A normal return is therefore a failed expectation here, while an exception of another
    // type passes on to the test.
    static TovikBridgeErrorEnvelope unsignedAnswer(const std::function<void()>& body) {
        try {
            body();
        } catch (const TovikBridgeErrorEnvelope& envelope) {
            return envelope;
        }
        throw std::logic_error("answered signed");
    }

    // Returns a copy because the decoded response ends with this function. A rollover is signed
    // too but is a different kind of response, so it throws here.
    static TovikBridgeAttestedOperationResponse signedAnswer(const std::string& bytes) {
        const auto decoded = platform::json::decode<TovikBridgeResponse>(bytes, platform::json::CoderOptions::bridge());
        const auto* answer = decoded.as<TovikBridgeResponse::AttestedOperation>();
        if (!answer) throw std::logic_error("not an attested answer");
        return *answer->value;
    }

    // Counts before it calls the body, so a handler that throws is still counted as routed. The
    // wrapper refers to the fixture and must not outlive the test.
    std::function<TovikBridgeHandledResponse(const TovikBridgeRequestPlan&, const TovikBridgePeer&)> counted(
        std::function<TovikBridgeHandledResponse()> body) {
        return [this, body = std::move(body)](const auto&, const auto&) {
            ++routed;
            return body();
        };
    }

    std::optional<TovikBridgeOperationSessionAttestation> session;
    // Adds up over the whole test. A test that sends several requests either expects the sum or
    // sets it back to 0 itself.
    int routed = 0;
};

TEST_F(TovikBridgeAttestedRoadTest, RefusalsBeforeTheClaimAreUnsigned) {
    const auto request = attestedRequest(sample("permissionsStatus"));
    const auto route = counted([] {
        return TovikBridgeHandledResponse{TovikBridgeResponse::permissionsStatus(automation::PermissionsStatus{}),
                                          std::nullopt, std::nullopt, std::nullopt};
    });

    const auto noAuthority = unsignedAnswer([&] { (void)handle(request, route, false, std::nullopt, false); });
    EXPECT_EQ(noAuthority.errorCode(), Code::operationNotSupported);
    EXPECT_EQ(noAuthority.message(), "This Bridge listener does not support attested operation receipts");

    // Without a peer even an invalid carriage is refused as unauthorised.
    auto mismatched = request;
    mismatched.requestID = platform::UUID::random();
    // Calls the server directly, as handle would fill in the fixture's peer. The request is wrong
    // in two ways, without a peer and with a foreign ID; the answer names the peer, which shows
    // that it is checked first.
    const auto noPeer = unsignedAnswer([&] {
        (void)TovikBridgeRequestContext::operationReceiptAuthority().withValue(authority, [&] {
            return server->handleAttestedOperation(mismatched, std::nullopt, false, route,
                                                   [](const TovikBridgeRequest&) { return TovikBridgeResponse::ok(); });
        });
    });
    EXPECT_EQ(noPeer.errorCode(), Code::unauthorizedClient);
    EXPECT_EQ(noPeer.message(), "Attested Bridge operations require an authenticated socket peer");

    mismatched = request;
    // The ID is derived from the session and the sequence number, so a random one does not fit.
    // This is found before the claim, and sequence 0 is still unused: the unchanged request goes
    // through just below.
    mismatched.requestID = platform::UUID::random();
    const auto badID = unsignedAnswer([&] { (void)handle(mismatched, route); });
    EXPECT_EQ(badID.errorCode(), Code::invalidRequest);
    EXPECT_EQ(badID.message(), "Attested Bridge operation request ID does not match its session sequence");

    (void)handle(request, route);
    // The call before this one used up sequence 0, so the same request again is a replay. The
    // count of 1 shows that the handler ran for the first and not for the second, and since the
    // repeat did nothing, the answer can say so.
    const auto replay = unsignedAnswer([&] { (void)handle(request, route); });
    EXPECT_EQ(replay.errorCode(), Code::invalidRequest);
    EXPECT_FALSE(replay.operationMayHaveCompleted());
    EXPECT_EQ(routed, 1);
}

TEST_F(TovikBridgeAttestedRoadTest, AReadIsSignedWithTheGlobalTarget) {
    const auto request = attestedRequest(sample("permissionsStatus"));
    const auto answer = signedAnswer(handle(request, counted([] {
        return TovikBridgeHandledResponse{TovikBridgeResponse::permissionsStatus(automation::PermissionsStatus{}),
                                          std::nullopt, std::nullopt, std::nullopt};
    })));
    EXPECT_EQ(routed, 1);
    EXPECT_NO_THROW(answer.receipt.validateSignature(authority->attestation().publicKey));
    // The handler named no target. For a read like this one that is no failure: the receipt states
    // the global target instead.
    EXPECT_TRUE(answer.receipt.payload.target() &&
                answer.receipt.payload.target()->is<TovikBridgeOperationTargetReceipt::Global>());
    EXPECT_EQ(answer.receipt.payload.requestSHA256(), Coding::sha256(Coding::canonicalData(request.request)));
    EXPECT_EQ(answer.receipt.payload.responseSHA256(), Coding::sha256(Coding::canonicalData(answer.response)));
    EXPECT_EQ(answer.receipt.payload.startedAtUnixMilliseconds(), 1'000'000);
}

TEST_F(TovikBridgeAttestedRoadTest, APidOnlyClickIsRefusedSignedBeforeDispatch) {
    // Names process 42 but no generation of it. A process id can be given to another process
    // later, so a receipt could not say which one was clicked.
    const auto click = platform::json::decode<TovikBridgeRequest>(
        R"({"targetedClick":{"_0":{"target":{"kind":"coordinates","x":1,"y":2},"clickType":"single","snapshotId":"","targetProcessIdentifier":42}}})",
        platform::json::CoderOptions::bridge());
    const auto answer = signedAnswer(handle(attestedRequest(projected(click)), counted([] { return okHandled(); })));
    EXPECT_EQ(routed, 0);
    const auto& payload = answer.receipt.payload;
    // Target and attribution failure exclude each other here: the receipt states the failure with
    // its stage in place of a target. It is signed all the same, so the client can prove that the
    // click was refused before dispatch.
    EXPECT_FALSE(payload.target());
    ASSERT_TRUE(payload.targetAttributionFailure());
    EXPECT_EQ(payload.targetAttributionFailure()->stage, TovikBridgeTargetAttributionFailure::Stage::preDispatch);
    const auto envelope = errorOf(projectionOf(answer.response).response);
    EXPECT_EQ(envelope.errorCode(), Code::invalidRequest);
    EXPECT_EQ(envelope.context(), "bridge_target_attribution:missing_process_generation");
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
}

// A chord to a bare process id names no generation to sign: refused before its handler runs.
TEST_F(TovikBridgeAttestedRoadTest, APidOnlyHotkeyIsRefusedSignedBeforeDispatch) {
    const auto hotkey = platform::json::decode<TovikBridgeRequest>(
        R"({"targetedHotkey":{"_0":{"keys":"cmd+s","holdDuration":0,"targetProcessIdentifier":42}}})",
        platform::json::CoderOptions::bridge());
    // The handler would report success, so only the count of 0 and the preDispatch stage show that
    // the chord was stopped on the way in.
    const auto answer = signedAnswer(handle(attestedRequest(projected(hotkey)), counted([] { return okHandled(); })));
    EXPECT_EQ(routed, 0);
    ASSERT_TRUE(answer.receipt.payload.targetAttributionFailure());
    EXPECT_EQ(answer.receipt.payload.targetAttributionFailure()->stage,
              TovikBridgeTargetAttributionFailure::Stage::preDispatch);
    const auto envelope = errorOf(projectionOf(answer.response).response);
    EXPECT_EQ(envelope.errorCode(), Code::invalidRequest);
    EXPECT_EQ(envelope.context(), "bridge_target_attribution:missing_process_generation");
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
}

// Typing to a bare process id names no generation to sign either: refused before its handler
// runs, like the click and the chord.
TEST_F(TovikBridgeAttestedRoadTest, APidOnlyTargetedTypingIsRefusedSignedBeforeDispatch) {
    const auto typing = platform::json::decode<TovikBridgeRequest>(
        R"({"targetedTypeActions":{"_0":{"actions":[{"kind":"key","key":"tab"}],"cadence":{"kind":"fixed","milliseconds":0},"targetProcessIdentifier":42}}})",
        platform::json::CoderOptions::bridge());
    // A single tab key in a session that supports composite typing rules out a refusal over
    // capabilities. What remains is the process id without its generation.
    const auto answer =
        signedAnswer(handle(attestedRequest(projected(typing)), counted([] { return okHandled(); })));
    EXPECT_EQ(routed, 0);
    const auto& payload = answer.receipt.payload;
    EXPECT_FALSE(payload.target());
    ASSERT_TRUE(payload.targetAttributionFailure());
    EXPECT_EQ(payload.targetAttributionFailure()->stage,
              TovikBridgeTargetAttributionFailure::Stage::preDispatch);
    const auto envelope = errorOf(projectionOf(answer.response).response);
    EXPECT_EQ(envelope.errorCode(), Code::invalidRequest);
    EXPECT_EQ(envelope.context(), "bridge_target_attribution:missing_process_generation");
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
}

TEST_F(TovikBridgeAttestedRoadTest, ACapacityRefusalIsSignedWithoutRouting) {
    // The last argument says that admission has already turned the request down. The road still
    // claims it, asks the admission callback for the answer instead of the handler, and signs
    // that, so even a busy host gives a receipt.
    const auto answer = signedAnswer(handle(attestedRequest(sample("permissionsStatus")),
                                            counted([] { return okHandled(); }), true));
    EXPECT_EQ(routed, 0);
    EXPECT_FALSE(answer.receipt.payload.target());
    EXPECT_EQ(answer.receipt.payload.outcome()->refusalReason(), RefusalReason::transportSessionUnavailable);
}

TEST_F(TovikBridgeAttestedRoadTest, AMutationWithoutTargetIdentityIsASignedAttributionFailure) {
    // The handler reports a delivered value and says that its target is to be found in the
    // response, yet the response is a plain ok that names none. The operation has run by then, so
    // this becomes a signed failure of the postExecution stage.
    const auto request = attestedRequest(projected(sample("setValue")));
    const auto answer = signedAnswer(handle(request, counted([] {
        return TovikBridgeHandledResponse{
            TovikBridgeResponse::ok(),
            TovikBridgeHandledResponse::Mutation{
                DesktopActionOutcome::dispatchedUnverified(
                    Route::local, Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
                    DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                    DesktopActionOutcome::DispatchUnitCount::one()),
                TovikBridgeHandledResponse::Mutation::TargetDisposition::responseResolved()},
            std::nullopt, std::nullopt};
    })));
    EXPECT_EQ(routed, 1);
    const auto& payload = answer.receipt.payload;
    ASSERT_TRUE(payload.targetAttributionFailure());
    EXPECT_EQ(payload.targetAttributionFailure()->stage, TovikBridgeTargetAttributionFailure::Stage::postExecution);
    const auto envelope = errorOf(projectionOf(answer.response).response);
    EXPECT_EQ(envelope.errorCode(), Code::internalError);
    EXPECT_EQ(envelope.context(), "bridge_target_attribution:incomplete_exact_window");
    // The counterpart of the process-id tests above: the same kind of failure, but after the value
    // was written. The flag is true and the delivery mechanism is kept, so the caller knows what
    // may have been done.
    EXPECT_TRUE(envelope.operationMayHaveCompleted());
    EXPECT_EQ(envelope.actionOutcome()->evidence(), DesktopActionOutcome::Evidence::completionUnknown);
    // Nothing failed before the attribution, so the cause is the attribution's own message.
    EXPECT_EQ(envelope.actionFailureCauseDescription(), payload.targetAttributionFailure()->message);
    EXPECT_EQ(envelope.actionOutcome()->deliveryMechanism(), Delivery::Mechanism::accessibilityValue);
}

TEST_F(TovikBridgeAttestedRoadTest, AnAnswerThatCannotBeSignedIsAnUnsignedInternalError) {
    // A wall clock beyond what milliseconds can hold: no receipt time can be stated.
    clock->set(platform::Date::fromSecondsSince1970(1e300));
    const auto envelope = unsignedAnswer(
        [&] { (void)handle(attestedRequest(sample("permissionsStatus")), counted([] { return okHandled(); })); });
    EXPECT_EQ(envelope.errorCode(), Code::internalError);
    EXPECT_EQ(envelope.message(), "Bridge host could not produce a signed receipt for permissionsStatus: "
                                  "Bridge operation receipt does not match the receipt time");
    EXPECT_FALSE(envelope.operationMayHaveCompleted());
    // The start time is read before the handler is called, so an unusable clock stops the request
    // while nothing has happened. That is why the envelope may say that the operation did not
    // complete.
    EXPECT_EQ(routed, 0);
}

// ---- Every exit after the claim

TovikBridgeRequest attestedRoadWindowClick(std::int32_t owner) {
    TovikBridgeTargetedClickRequest click{automation::ClickTarget::elementId("e1"), ClickType::single, "s", owner,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // Window number, identity and bounds must all describe the same window, here number 9 with one
    // and the same rectangle. With them the request counts as an exact-window click, the name the
    // matrix of exits expects in unsigned answers. The generation 7 in the identity matches what
    // the interleaving fixture reports for process 42.
    click.targetWindowID = 9;
    click.expectedWindowIdentity =
        automation::WindowMutationIdentity{9, owner, 7, platform::Rect{10, 20, 300, 200}, std::nullopt};
    click.expectedWindowBounds = platform::Rect{10, 20, 300, 200};
    return TovikBridgeRequest::targetedClick(click);
}

TovikBridgeHandledResponse attestedRoadStatusRead() {
    return TovikBridgeHandledResponse{TovikBridgeResponse::permissionsStatus(automation::PermissionsStatus{}),
                                      std::nullopt, std::nullopt, std::nullopt};
}

// One background press of the clicked element, as an exact-window click may deliver it.
DesktopActionOutcome attestedRoadPress() {
    return DesktopActionOutcome::dispatchedUnverified(
        Route::local, Delivery{Delivery::Mechanism::accessibilityAction, Delivery::Mode::background},
        DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
        DesktopActionOutcome::DispatchUnitCount::one());
}

// A click the facade delivered to the request's window without naming it.
TovikBridgeHandledResponse attestedRoadDeliveredClick(TovikBridgeResponse response) {
    // The disposition requestPinned tells the server to take the target from the request. Together
    // with the window above, that gives a window receipt although the handler names nothing.
    return TovikBridgeHandledResponse{
        std::move(response),
        TovikBridgeHandledResponse::Mutation{attestedRoadPress(),
                                             TovikBridgeHandledResponse::Mutation::TargetDisposition::requestPinned()},
        std::nullopt, std::nullopt};
}

// A value write that ran and names no target the receipt could state.
TovikBridgeHandledResponse attestedRoadUnattributableValue() {
    // Its disposition promises a target in the response, and an ok has none. It runs into the
    // attribution failure after execution, the one such path in the matrix below.
    return TovikBridgeHandledResponse{
        TovikBridgeResponse::ok(),
        TovikBridgeHandledResponse::Mutation{
            DesktopActionOutcome::dispatchedUnverified(
                Route::local, Delivery{Delivery::Mechanism::accessibilityValue, Delivery::Mode::background},
                DesktopActionOutcome::DispatchedUnverifiedEvidence::deliveryAccepted,
                DesktopActionOutcome::DispatchUnitCount::one()),
            TovikBridgeHandledResponse::Mutation::TargetDisposition::responseResolved()},
        std::nullopt, std::nullopt};
}

// One answer the road builds once the claim is accepted.
struct AttestedRoadPath {
    std::string name;
    TovikBridgeRequest request;
    // The operation an unsigned answer names.
    std::string operation;
    // Stands for a decision taken before the road is entered. A path that sets it must leave the
    // handler empty, because the matrix works out from the handler whether the request was
    // executed.
    bool admissionRefused = false;
    // What the handler answers; empty for a path that never routes.
    std::function<TovikBridgeHandledResponse()> handler = {};
    // The handler's answer in a response family its operation does not have; empty where no
    // handler answer is signed.
    std::function<TovikBridgeHandledResponse()> foreignAnswer = {};
    // Whether the request, once run, may have changed the desktop.
    bool mutates = false;
};

// Each row becomes an enum case, and its text appears in the trace of a failing round. The matrix
// walks through all cases, so a row added here runs at once and must also be sorted into the
// conditions there that say whether the answer is signed, whether signing is reached and whether
// the handler runs.
#define TOVIK_ATTESTED_ROAD_FAULT_CASES(X)                                                                   \
    X(none, "nothing fails")                                                                                 \
    X(clockStepsBack, "the wall clock steps back")                                                           \
    X(startUnreadable, "no start time")                                                                      \
    X(completionUnreadable, "no completion time")                                                            \
    X(signingRefused, "signing refused")                                                                     \
    X(signingEnvelope, "signing answers an envelope")                                                        \
    X(archiveUnwritable, "archive unwritable")                                                               \
    X(admissionThrows, "capacity refusal throws")                                                            \
    X(admissionNotCanonical, "capacity refusal not canonical")                                               \
    X(foreignResponse, "response of another family")                                                         \
    X(handlerThrows, "handler throws")
PLATFORM_ENUM(AttestedRoadFault, TOVIK_ATTESTED_ROAD_FAULT_CASES)
#undef TOVIK_ATTESTED_ROAD_FAULT_CASES

// Each answer the road builds after an accepted claim, with each step that can fail failing in
// turn: the claim is completed exactly once and after everything else asked of the authority,
// the answer is signed only when nothing failed, no payload that breaks the receipt rules ever
// reaches signing, and an unsigned answer after the request ran says that it may have run.
TEST_F(TovikBridgeAttestedRoadTest, EveryExitAfterTheClaimCompletesItOnceAndLastAndSignsNothingUnlawful) {
    using Fault = AttestedRoadFault;
    const auto pidOnlyClick = platform::json::decode<TovikBridgeRequest>(
        R"({"targetedClick":{"_0":{"target":{"kind":"coordinates","x":1,"y":2},"clickType":"single","snapshotId":"","targetProcessIdentifier":42}}})",
        platform::json::CoderOptions::bridge());
    // Paths without a handler end before routing. An answer from a foreign family is given only
    // where the handler's own success would be signed; the setValue path ends in an attribution
    // failure anyway and passes none.
    const std::vector<AttestedRoadPath> paths{
        {"invalid projected carriage", projected(sample("listWindows")), "listWindows"},
        {"scroll the session cannot receipt", projected(sample("targetedScroll")), "targetedScroll"},
        {"contradictory request target", projected(pidOnlyClick), "targetedClick"},
        {"capacity refusal", sample("permissionsStatus"), "permissionsStatus", true},
        {"executed read", sample("permissionsStatus"), "permissionsStatus", false, attestedRoadStatusRead,
         [] {
             return TovikBridgeHandledResponse{TovikBridgeResponse::ok(), std::nullopt, std::nullopt, std::nullopt};
         }},
        {"executed click", projected(attestedRoadWindowClick(42)), "exactWindowTargetedClick", false,
         [] { return attestedRoadDeliveredClick(TovikBridgeResponse::ok()); },
         [] {
             return attestedRoadDeliveredClick(TovikBridgeResponse::permissionsStatus(automation::PermissionsStatus{}));
         },
         true},
        {"attribution failure after execution", projected(sample("setValue")), "setValue", false,
         attestedRoadUnattributableValue, nullptr, true},
    };
    // The coordinate scroll is refused inside this session.
    const auto matrixSession = authority->createSession(platform::UUID::random(), peer,
                                                        sessionCapabilities({1, 43}, true, false, true), std::nullopt);
    // The directory in which the authority archives this session's receipts: its root joined with
    // the session ID in lower case. The archive fault works only if this matches the authority's
    // own naming.
    const std::string sessionDirectory =
        platform::fs::join(authority->sessionArchiveRoot(), bridge::testing::lower(matrixSession.sessionID));
    // Two ways for signing to fail that the road treats differently. The receipt error is wrapped
    // into an internal error that names the operation, while an envelope is passed on as it is.
    const auto signingError = TovikBridgeOperationReceiptError::archiveWriteFailed("disk full");
    const TovikBridgeErrorEnvelope signingEnvelope(Code::serverBusy, "Receipt signing is paused");
    const TovikBridgeErrorEnvelope admissionEnvelope(Code::serverBusy, "Capacity refusal could not be built");
    const std::int64_t startMilliseconds = 1'000'000;

    // One counter for the whole matrix, because a number used twice would be refused as a replay
    // before the step under test. Three paths take 7 faults each, the refusal, the read and the
    // click 9 each, and setValue 8, so 56 requests use the numbers 0 to 55.
    std::uint64_t sequence = 0;
    for (const auto& path : paths) {
        for (const Fault fault : platform::allCases<Fault>()) {
            // Leaves out pairs in which the fault could not occur: admission faults without an
            // admission refusal, a foreign answer where none is defined, a throwing handler where
            // none is called. Run anyway, they would count as a step that failed without doing so.
            const bool admissionFault = fault == Fault::admissionThrows || fault == Fault::admissionNotCanonical;
            if (admissionFault && !path.admissionRefused) continue;
            if (fault == Fault::foreignResponse && !path.foreignAnswer) continue;
            if (fault == Fault::handlerThrows && !path.handler) continue;
            SCOPED_TRACE(path.name + ", " + std::string(platform::rawValue(fault)));

            const auto request = attestedRequestIn(matrixSession, path.request, sequence++);
            authority->forgetCalls();
            routed = 0;
            // The first read is the start and the next the completion. A list of one gives the
            // same time for both; stepping back adds 995 s after 1000 s; an unreadable start
            // replaces the list, and an unreadable completion follows a good start, so the request
            // still runs.
            std::vector<platform::Date> reads{kAttestedRoadStart};
            if (fault == Fault::clockStepsBack) reads.push_back(platform::Date::fromSecondsSince1970(995.0));
            if (fault == Fault::startUnreadable) reads = {kAttestedRoadUnreadable};
            if (fault == Fault::completionUnreadable) reads.push_back(kAttestedRoadUnreadable);
            server->setReceiptWallClock(std::make_shared<AttestedRoadClock>(reads));
            if (fault == Fault::signingRefused) authority->signingFailure = std::make_exception_ptr(signingError);
            if (fault == Fault::signingEnvelope) authority->signingFailure = std::make_exception_ptr(signingEnvelope);
            if (fault == Fault::archiveUnwritable) {
                // Replaces the session's directory with a file of the same name, so a receipt
                // cannot be written beneath it. This makes the authority's own archive code fail,
                // where the two faults above throw in its place.
                platform::fs::removeTree(sessionDirectory);
                platform::fs::writeFileAtomically(sessionDirectory, platform::bytesOf("not a directory"));
            }
            const auto route = counted([&]() -> TovikBridgeHandledResponse {
                if (fault == Fault::handlerThrows) throw platform::ErrorObject("test.domain", 3);
                return fault == Fault::foreignResponse ? path.foreignAnswer() : path.handler();
            });
            // Stands for the callback that builds the capacity refusal. Its two faults differ: one
            // throws an envelope, the other returns an ok, which does not say that nothing was
            // dispatched and so may not be signed as a refusal.
            const Server::AdmissionRefusal admission = [&](const TovikBridgeRequest& refused) -> TovikBridgeResponse {
                if (fault == Fault::admissionThrows) throw admissionEnvelope;
                if (fault == Fault::admissionNotCanonical) return TovikBridgeResponse::ok();
                return busyRefusal(refused);
            };

            std::optional<std::string> bytes;
            std::optional<TovikBridgeErrorEnvelope> refusal;
            try {
                // Only envelopes are caught, as that is the one form an unsigned answer may take.
                // Another exception type would leave the road unanswered and fails the test.
                bytes = handle(request, route, path.admissionRefused, std::nullopt, true, admission);
            } catch (const TovikBridgeErrorEnvelope& envelope) {
                refusal = envelope;
            }
            // Undoes the faults before the checks, because an ASSERT below may leave the test and
            // the next round shares this authority. Removing the file lets later receipts be
            // archived again.
            authority->signingFailure = nullptr;
            if (fault == Fault::archiveUnwritable) platform::fs::removeTree(sessionDirectory);

            // A throwing handler belongs to the signed answers: its error is an ordinary result of
            // the operation and gets a receipt like a success. A clock that steps back is put
            // right and does not fail either.
            const bool answeredSigned = fault == Fault::none || fault == Fault::clockStepsBack ||
                                        fault == Fault::handlerThrows;
            // The faults not listed stop earlier: an unreadable time, a bad admission refusal or a
            // foreign response leave no payload fit to be signed. The listed ones must reach the
            // authority exactly once, without a second try.
            const bool reachedSigning = answeredSigned || fault == Fault::signingRefused ||
                                        fault == Fault::signingEnvelope || fault == Fault::archiveUnwritable;
            // Only the unreadable start comes before the handler. An unreadable completion, a
            // foreign response and the signing faults all arise after it has run, and that decides
            // what an unsigned answer may claim.
            const bool executed = path.handler && fault != Fault::startUnreadable;

            // The claim is ended exactly once, as the last thing asked of the authority.
            const auto calls = authority->calls();
            // An assertion, since front() and back() on an empty list are undefined.
            ASSERT_FALSE(calls.empty());
            EXPECT_EQ(calls.front(), "claim");
            EXPECT_EQ(calls.back(), "complete");
            EXPECT_EQ(authority->count("complete"), 1);
            EXPECT_EQ(authority->count("sign"), reachedSigning ? 1 : 0);
            ASSERT_TRUE(authority->lastClaim());
            // Checked for failures as well as successes. A claim left open would stay with the
            // session although its request has been answered.
            EXPECT_EQ(authority->lastClaim()->state(), TovikBridgeOperationSessionClaim::State::complete);
            EXPECT_EQ(authority->unlawfulSignings(), 0);
            EXPECT_EQ(routed, executed ? 1 : 0);

            if (answeredSigned) {
                ASSERT_TRUE(bytes) << refusal->message();
                const auto answer = signedAnswer(*bytes);
                EXPECT_NO_THROW(answer.receipt.validateSignature(authority->attestation().publicKey));
                EXPECT_EQ(answer.receipt.payload.requestID(), request.requestID);
                EXPECT_EQ(answer.receipt.payload.startedAtUnixMilliseconds(), startMilliseconds);
                // A clock stepping back never ends the operation before it began.
                EXPECT_EQ(answer.receipt.payload.completedAtUnixMilliseconds(), startMilliseconds);
                continue;
            }
            ASSERT_TRUE(refusal) << "answered signed";
            // These two already are envelopes made for the client, so code, message and details
            // must come through untouched, without the sentence about a signed receipt around
            // them.
            if (fault == Fault::signingEnvelope || fault == Fault::admissionThrows) {
                const auto& thrown = fault == Fault::signingEnvelope ? signingEnvelope : admissionEnvelope;
                // Passed on as it was thrown.
                EXPECT_EQ(refusal->errorCode(), thrown.errorCode());
                EXPECT_EQ(refusal->message(), thrown.message());
                EXPECT_EQ(refusal->details(), thrown.details());
                continue;
            }
            EXPECT_EQ(refusal->errorCode(), Code::internalError);
            // The one internal error with a message of its own and no details. It may say that
            // nothing completed, because a request refused for capacity is not routed.
            if (fault == Fault::admissionNotCanonical) {
                EXPECT_EQ(refusal->message(), "Bridge admission refusal did not produce canonical no-dispatch semantics");
                EXPECT_FALSE(refusal->details());
                EXPECT_FALSE(refusal->operationMayHaveCompleted());
                continue;
            }
            ASSERT_TRUE(refusal->details());
            // The details hold the bare reason, and the message repeats it after the operation's
            // name. For a wrapped request that is the inner operation, and the window click
            // appears as exactWindowTargetedClick.
            EXPECT_EQ(refusal->message(),
                      "Bridge host could not produce a signed receipt for " + path.operation + ": " + *refusal->details());
            if (fault == Fault::startUnreadable || fault == Fault::completionUnreadable) {
                EXPECT_EQ(refusal->details(), "Bridge operation receipt does not match the receipt time");
            }
            if (fault == Fault::signingRefused) {
                EXPECT_EQ(refusal->details(), signingError.localizedDescription());
            }
            // A failure after the request ran never claims that nothing happened.
            EXPECT_EQ(refusal->operationMayHaveCompleted(), executed && path.mutates);
            EXPECT_FALSE(refusal->actionOutcome());
        }
    }
}

TEST_F(TovikBridgeAttestedRoadTest, ARolloverIsAnsweredWithTheSignedRefusalAndCompletesNothing) {
    // The session's last sequence number is behind this one.
    const auto request = attestedRequest(sample("permissionsStatus"), 16384);
    const auto decoded = platform::json::decode<TovikBridgeResponse>(
        handle(request, counted(attestedRoadStatusRead)), platform::json::CoderOptions::bridge());
    // A third kind of answer beside the signed receipt and the thrown envelope: returned as bytes,
    // but telling the client that this session is used up and a new one is needed.
    const auto* rollover = decoded.as<TovikBridgeResponse::OperationSessionRollover>();
    ASSERT_NE(rollover, nullptr);
    // Validated as the client would do it, against the listener's attestation, the old session and
    // the very request that was refused, so a rollover cannot be taken for the answer to another
    // request.
    EXPECT_NO_THROW(rollover->value.validate(authority->attestation(), *session, request));
    EXPECT_EQ(rollover->value.payload.sessionSequence.value(), request.sessionSequence.value());
    EXPECT_EQ(routed, 0);
    // No claim was accepted, so there is none to complete. A "complete" here would mean that the
    // road had ended a claim it did not hold.
    EXPECT_EQ(authority->calls(), std::vector<std::string>{"claim"});
}

TEST_F(TovikBridgeAttestedRoadTest, ClaimErrorsAreAnsweredUnsignedWithTheCodeOfTheirCase) {
    using E = TovikBridgeOperationReceiptError;
    // Pairs each receipt error with the code sent for it. A failed archive write normally means
    // busy and worth a retry, but with the system's text for a full disk or quota it becomes an
    // internal error, with or without a path before the text. Errors about identity, signature or
    // attestation are answered as unauthorised.
    const std::vector<std::pair<E, Code>> table{
        {E::archiveWriteFailed("disk full"), Code::serverBusy},
        // The archive's own words for a full disk or quota: no busy host.
        {E::archiveWriteFailed("/tmp/archive: " + std::string(std::strerror(ENOSPC))), Code::internalError},
        {E::archiveWriteFailed(std::strerror(EDQUOT)), Code::internalError},
        {E::invalidOperationSessionConfiguration(), Code::serverBusy},
        {E::operationSessionRegistryExhausted(), Code::serverBusy},
        {E::listenerInstanceMismatch(), Code::invalidRequest},
        {E::clientIdentityMismatch(), Code::invalidRequest},
        {E::replayedRequest(), Code::invalidRequest},
        {E::receiptMismatch("the claim"), Code::unauthorizedClient},
        {E::unsignedHostFailure("listWindows", "internalError", "failed", std::nullopt), Code::unauthorizedClient},
        {E::unsafeArchive("/tmp/archive"), Code::unauthorizedClient},
        {E::invalidListenerAttestation(), Code::unauthorizedClient},
        {E::invalidListenerSignature(), Code::unauthorizedClient},
        {E::invalidOperationSessionAttestation(), Code::unauthorizedClient},
        {E::invalidOperationSessionSignature(), Code::unauthorizedClient},
        {E::operationSessionMismatch(), Code::unauthorizedClient},
        {E::peerIdentityMismatch(), Code::unauthorizedClient},
        {E::invalidOperationSignature(), Code::unauthorizedClient},
    };
    std::uint64_t sequence = 0;
    for (const auto& [error, code] : table) {
        SCOPED_TRACE(error.localizedDescription());
        authority->forgetCalls();
        // Replaces the failure of the row before, and the recorded calls are cleared as well, so
        // each row is judged alone. The error is thrown before the base class sees the request.
        authority->claimFailure = std::make_exception_ptr(error);
        const auto envelope = unsignedAnswer(
            [&] { (void)handle(attestedRequest(sample("permissionsStatus"), sequence++), counted(attestedRoadStatusRead)); });
        EXPECT_EQ(envelope.errorCode(), code);
        // The error's own description is the whole message, with no details and no sentence about
        // a signed receipt. That sentence is kept for errors the road does not know, like the one
        // after the loop.
        EXPECT_EQ(envelope.message(), error.localizedDescription());
        EXPECT_FALSE(envelope.details());
        EXPECT_FALSE(envelope.context());
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        // A claim that threw gave nothing to complete, so the road must stop after this single
        // call.
        EXPECT_EQ(authority->calls(), std::vector<std::string>{"claim"});
    }

    // Any other error of the claim is one the host could not answer signed.
    authority->claimFailure = std::make_exception_ptr(platform::ErrorObject("test.domain", 3));
    const auto other = unsignedAnswer(
        [&] { (void)handle(attestedRequest(sample("permissionsStatus"), sequence++), counted(attestedRoadStatusRead)); });
    EXPECT_EQ(other.errorCode(), Code::internalError);
    ASSERT_TRUE(other.details());
    // An error of an unknown type is worded like a failed signing, with the operation's name and
    // the reason repeated in the details. Nothing ran yet, so the answer still says that the
    // operation did not complete.
    EXPECT_EQ(other.message(), "Bridge host could not produce a signed receipt for permissionsStatus: " + *other.details());
    EXPECT_FALSE(other.operationMayHaveCompleted());
    EXPECT_EQ(routed, 0);
}

// ---- An attested and a plain request meeting inside the facade

// What one click saw of its request's context, before and after it waited for the other.
struct AttestedRoadSighting {
    // Tells the two sightings apart: process 42 belongs to the attested click and 43 to the plain
    // one. The order in which they are stored is not fixed.
    std::int32_t process = 0;
    bool attested = false;
    std::optional<TovikBridgeNegotiatedSessionCapabilities> capabilities;
    bool attestedAfterWait = false;
    std::optional<TovikBridgeNegotiatedSessionCapabilities> capabilitiesAfterWait;
};

// A background-click facade with outcomes that holds every click until `expected` clicks are
// inside it at once, then answers a delivered click that names no target.
class AttestedRoadHoldingClicks final : public fakes::BareAutomation,
                                        public automation::ExactWindowTargetedClickServiceProtocol,
                                        public fakes::UnreachedOutcomes {
public:
    using automation::ExactWindowTargetedClickServiceProtocol::click;
    using fakes::UnreachedOutcomes::clickWithOutcome;

    // The number must equal the clicks a test sends at once. With fewer clicks than that, each
    // waits until its deadline and allInside() turns false.
    explicit AttestedRoadHoldingClicks(std::int64_t expected) : together_(expected) {}

    bool supportsProcessGenerationPinnedClicks() const override { return true; }
    // The form without an outcome throws, so a click the server sends this way fails visibly
    // instead of passing without a sighting.
    void click(const Target&, ClickType, const Snapshot&, std::int32_t) override {
        throw TovikError::invalidInput("not reached in this test");
    }
    // This overload takes a process identity and the next one the evidence of an exact window.
    // Both pass on only the owning process id, which is all that held() needs to label its
    // sighting.
    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&,
                              const automation::ApplicationProcessIdentity& identity, bool) override {
        return held(identity.processIdentifier);
    }
    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&,
                              const automation::ExactWindowClickEvidence& evidence, bool) override {
        return held(evidence.identity.ownerProcessIdentifier);
    }

    bool allInside() const { return allInside_; }
    std::vector<AttestedRoadSighting> sightings() const {
        const std::lock_guard guard(lock_);
        return sightings_;
    }

private:
    // Reads the context, waits until the other click is inside too, and reads again. The first
    // read shows what was bound for this request, and the second that the other request's bindings
    // have not replaced it while both were under way.
    Result<> held(std::int32_t process) {
        AttestedRoadSighting sighting;
        sighting.process = process;
        sighting.attested = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
        sighting.capabilities = TovikBridgeRequestContext::negotiatedSessionCapabilities().get();
        // Counted down before waiting, because each click waits for the other's count. Waiting
        // first would hold both until the deadline.
        together_.countDown();
        // Only bounds a broken build: both clicks are expected inside before either goes on.
        allInside_ = together_.wait(platform::Deadline::afterSeconds(60)) && allInside_;
        sighting.attestedAfterWait = TovikBridgeRequestContext::usesAttestedOperationResultSemantics().get();
        sighting.capabilitiesAfterWait = TovikBridgeRequestContext::negotiatedSessionCapabilities().get();
        {
            // Locked only around the push. The lock must not be held across the wait, or the
            // readers and the other click could be blocked by a click that is standing still.
            const std::lock_guard guard(lock_);
            sightings_.push_back(sighting);
        }
        // Reports one press but leaves the target unnamed. The attested receipt must therefore get
        // its window from the request.
        return Result<>(std::monostate{}, attestedRoadPress());
    }

    platform::Latch together_;
    std::atomic<bool> allInside_{true};
    mutable std::mutex lock_;
    std::vector<AttestedRoadSighting> sightings_;
};

class TovikBridgeAttestedRoadInterleaving : public bridge::testing::AuthorityTest {
protected:
    std::shared_ptr<fakes::ActionServices> services = std::make_shared<fakes::ActionServices>();
    // Two, for the attested and the plain click. A further request in this fixture would need a
    // larger number to be held together with them.
    std::shared_ptr<AttestedRoadHoldingClicks> facade = std::make_shared<AttestedRoadHoldingClicks>(2);
    TovikBridgePeer peer = bridge::testing::peerOf(bridge::testing::ownProcess());
    // Built by a lambda that uses services and facade, so both must stay declared above it. The
    // facade has to be installed before the services are handed to the server's parameters.
    std::shared_ptr<Server> server = [this] {
        services->facade = facade;
        auto parameters = fakes::serverParameters(services, temp);
        parameters.allowedOperations = fakes::everyOperation();
        parameters.permissionStatusEvaluator = [](bool) { return automation::PermissionsStatus{true, true, true, true}; };
        // The two clicked processes run in the generations the requests name, so each click takes
        // its own process's lane; a mutation of a process that is not there takes the global one.
        parameters.processStartIdentityProvider = [](std::int32_t process) -> std::optional<std::uint64_t> {
            // The generations must equal those in the requests: 7 for process 42 in the window
            // identity, 8 for process 43 in the plain click's process identity. With both clicks
            // in one lane the second would wait for the first, which is itself waiting for the
            // second inside the facade.
            if (process == 42) return 7;
            if (process == 43) return 8;
            return std::nullopt;
        };
        return fakes::makeServer(std::move(parameters));
    }();
};

// Both clicks are routed as the host routes them, each on its own task on the main domain, and
// both wait inside the facade at once; each still reads only its own request's context there,
// before and after the other ran on, and is answered in its own vocabulary.
TEST_F(TovikBridgeAttestedRoadInterleaving, AttestedAndPlainClicksKeepTheirOwnContextInsideTheFacade) {
    const auto authority = make();
    // Kept for comparison: the attested click must see exactly these capabilities inside the
    // facade, and the plain click none.
    const auto negotiated = sessionCapabilities({1, 43}, true, true, true);
    const auto session = authority->createSession(platform::UUID::random(), peer, negotiated, std::nullopt);
    const TovikBridgeOperationSessionSequence sequence(0);
    const auto attested = TovikBridgeRequest::attestedOperation(TovikBridgeAttestedOperationRequest{
        Coding::deterministicRequestID(session.sessionID, sequence), session.sessionID, sequence,
        authority->attestation().listenerInstanceID, session.clientInstanceID, session.client,
        projected(attestedRoadWindowClick(42))});
    // Another process, so the two clicks hold different process lanes.
    TovikBridgeTargetedClickRequest pinned{automation::ClickTarget::elementId("e2"), ClickType::single, "s", 43,
                                           std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    // Gives the plain click a process generation as well, so the server can place it in the lane
    // of process 43. It is sent without a wrapper and without a session.
    pinned.expectedProcessIdentity = automation::ApplicationProcessIdentity{43, 8};
    const auto plain = TovikBridgeRequest::targetedClick(pinned);

    // Binds the authority inside the task, for the plain request too, so the two differ only in
    // the request and not in their listener. The lambda refers to locals of the test, which holds
    // because both results are awaited before the test ends.
    const auto serve = [&](TovikBridgeRequest request) {
        return platform::Task<platform::Bytes>::detached([&, request = std::move(request)] {
            return TovikBridgeRequestContext::operationReceiptAuthority().withValue(authority, [&] {
                return platform::MainActor::run([&] { return server->handleDecoded(request, peer); });
            });
        });
    };
    auto attestedTask = serve(attested);
    // Started before the first result is awaited. Awaiting the attested click first would leave it
    // alone inside the facade until the latch gave up.
    auto plainTask = serve(plain);
    const auto attestedAnswer = platform::json::decode<TovikBridgeResponse>(
        platform::stringOf(attestedTask.value()), platform::json::CoderOptions::bridge());
    const auto plainAnswer = platform::json::decode<TovikBridgeResponse>(platform::stringOf(plainTask.value()),
                                                                         platform::json::CoderOptions::bridge());

    // Without this the context checks below would prove little: two clicks that ran one after the
    // other could not have disturbed each other.
    EXPECT_TRUE(facade->allInside()) << "both clicks were inside the facade together";
    const auto* signedClick = attestedAnswer.as<TovikBridgeResponse::AttestedOperation>();
    ASSERT_NE(signedClick, nullptr) << platform::json::encode(attestedAnswer, platform::json::CoderOptions::bridge());
    const auto& target = signedClick->value->receipt.payload.target();
    ASSERT_TRUE(target);
    // The handler named no target, so a window here can only come from the identity the request
    // carried.
    const auto* window = target->as<TovikBridgeOperationTargetReceipt::Window>();
    ASSERT_NE(window, nullptr) << "the request-pinned window is the receipt's target";
    EXPECT_EQ(projectionOf(signedClick->value->response).outcome->route(), Route::bridge);
    // The plain click gets a bare ok, neither projected nor signed, even though an authority was
    // bound while it was served.
    EXPECT_EQ(plainAnswer.caseKey(), TovikBridgeResponse::CodingKeys::ok)
        << platform::json::encode(plainAnswer, platform::json::CoderOptions::bridge());

    const auto sightings = facade->sightings();
    // An assertion, because the last check reads the entries 0 and 1 directly.
    ASSERT_EQ(sightings.size(), 2u);
    for (const auto& sighting : sightings) {
        SCOPED_TRACE(sighting.process);
        const bool fromAttested = sighting.process == 42;
        EXPECT_EQ(sighting.attested, fromAttested);
        EXPECT_EQ(sighting.attestedAfterWait, fromAttested);
        // For the plain click the expected value is no capabilities at all, not merely different
        // ones. The same value is expected before and after the wait, which is where a leak from
        // the other request would show.
        const auto expected = fromAttested ? std::optional(negotiated) : std::nullopt;
        EXPECT_EQ(sighting.capabilities, expected);
        EXPECT_EQ(sighting.capabilitiesAfterWait, expected);
    }
    // Makes sure that one sighting came from each click. Two from the same process would satisfy
    // the loop and leave the other side untested.
    EXPECT_NE(sightings[0].process, sightings[1].process);
}

} // namespace
} // namespace tovik::bridge
