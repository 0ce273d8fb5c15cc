/*
 * Drives the browser session bootstrap of a grant registry against a fake provider, a manual clock
 * and a scripted sleeper, so that every expiry, timeout and late answer happens when a test says
 * so. A claim enters through the registry's bootstrap call, reaches the provider with a fresh
 * session ID, and ends as a response or as an error envelope whose code, context and message are
 * checked exactly. Tests that need a claim in mid-flight run it as a detached task, wait until the
 * fake has recorded the call, and then release the stalled reply. The testing accessor seeds and
 * reads the registry's records directly: grants, handoff authorisation IDs, settling sessions and
 * pending clean-ups. Most tests share the fixture's registry, and some build another one with a
 * different clock, capacity or provider.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "TovikBridge/AttestedOperationReceipts/ReceiptAuthorityTestSupport.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistryTesting.hpp"
#include "TovikBridge/OperationResultSemantics/ReceiptBundleTestFixtures.hpp"

namespace tovik::bridge {
namespace registry_bootstrap_tests {

using Registry = TovikBridgeBrowserHandoffGrantRegistry;
using Testing = TovikBridgeBrowserHandoffGrantRegistryTesting;
using BootstrapRequest = TovikBridgeBrowserSessionBootstrapRequest;
using Response = TovikBridgeBrowserSessionBootstrapResponse;
using Code = TovikBridgeErrorCode;
using Bootstrap = GrantRegistryFakeRequirement<std::monostate, TovikBridgeBrowserSessionBootstrapContext>;
using CleanUp = GrantRegistryFakeRequirement<bool, platform::UUID>;
using Discard = GrantRegistryFakeRequirement<std::monostate, platform::UUID>;

// Milliseconds. The registry uses it twice: as the time an unclaimed grant stays claimable and as
// the length of the sleep that bounds a provider's bootstrap call.
constexpr std::int64_t kBootstrapLifetime = 60000;

// Each call draws a new random client instance ID, so two callers built from the same pid are
// still different callers. The start identity is derived from the pid, for example 4242 gives
// 1734489999004242, which keeps different pids on different process identities.
TovikBridgeBrowserSessionCaller bootstrapCaller(std::int32_t pid, std::string hash = "abcd") {
    return TovikBridgeBrowserSessionCaller{platform::UUID::random(),
                                           {pid, 1734489999000000ULL + static_cast<std::uint64_t>(pid), hash},
                                           3,
                                           501,
                                           "app.tovik.tovik",
                                           "TEAMAAAAAA"};
}

// The parts of an error envelope that tell one refusal from another. The remaining fields are
// checked where the envelope is caught, because they have the same value for each refusal here.
struct BootstrapRefusal {
    Code code;
    std::optional<std::string> context;
    std::string message;
};

// Returns nothing when the body completes, which lets the caller report a missing refusal itself.
// An exception of another type is not caught and passes through to the test.
std::optional<BootstrapRefusal> refusalOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const TovikBridgeErrorEnvelope& envelope) {
        // A refused bootstrap has to say that nothing may have completed and carry neither details
        // nor an action outcome. Checking it here covers each test that goes through this helper.
        EXPECT_FALSE(envelope.operationMayHaveCompleted());
        EXPECT_EQ(envelope.details(), std::nullopt);
        EXPECT_EQ(envelope.actionOutcome(), std::nullopt);
        return BootstrapRefusal{envelope.errorCode(), envelope.context(), envelope.message()};
    }
    return std::nullopt;
}

void expectRefusal(const std::function<void()>& body, Code code, std::optional<std::string> context,
                   const std::string& message) {
    const auto refusal = refusalOf(body);
    // A fatal assertion leaves this helper but not the test that called it. It has to come first,
    // since the comparisons below read the optional.
    ASSERT_TRUE(refusal.has_value()) << "not refused; expected " << message;
    EXPECT_EQ(refusal->code, code);
    EXPECT_EQ(refusal->context, context);
    EXPECT_EQ(refusal->message, message);
}

// Holds one registry with its fakes and two callers. The fakes are shared pointers, so a test can
// build a second registry over the same clock, probes and sleeper with makeRegistry.
class TovikBridgeBrowserHandoffBootstrap : public bridge::testing::AuthorityTest {
protected:
    // Passing a null provider builds a registry that has nobody to make sessions. The default
    // capacity of 128 keeps the bound out of the way of tests that are not about it.
    std::shared_ptr<Registry> makeRegistry(std::shared_ptr<GrantRegistryFakeProvider> with,
                                           std::int64_t capacity = 128) {
        return std::make_shared<Registry>(
            capacity, kBootstrapLifetime, 5000, clock->function(), std::move(with),
            probes->startIdentityReader(), probes->presenceReader(), sleeper->function(),
            TovikBridgeBrowserHandoffCallerTrust{{"TEAMAAAAAA", "TEAMBBBBBB"}, 501});
    }

    void SetUp() override {
        // Registers each caller's pid with the same start identity the caller carries, so that the
        // registry's process lookups agree with the callers. The pids are invented, and the
        // registry asks these probes about them.
        for (const auto& caller : {owner, stranger})
            probes->set(caller.process.processIdentifier, caller.process.processStartIdentity, true);
    }

    void TearDown() override {
        // Stalled provider calls and parked sleeps are let go before the members are destroyed.
        // This matters when a fatal assertion ends a test early, because detached tasks still hold
        // references into the fixture.
        provider->releaseAll();
        sleeper->abandonAll();
    }

    // Claims without a receipt bundle, which is the path where the registry makes an empty grant
    // for the caller or finds the one it already has.
    Response claim(const platform::UUID& claimID, const TovikBridgeBrowserSessionCaller& by) {
        return registry->bootstrap(BootstrapRequest{std::nullopt, claimID}, *authority, by);
    }

    // The empty grant of `claimID`, owned by `grantOwner`, carrying a handoff authorisation so that
    // a failed bootstrap has one to discard.
    void putAuthorizedEmptyGrant(const platform::UUID& claimID,
                                 const TovikBridgeBrowserSessionCaller& grantOwner,
                                 const platform::UUID& authorizationID) {
        // The grant has the full lifetime ahead of it at the current manual time, so it expires if
        // a test advances the clock past 60000 ms and otherwise stays claimable.
        Testing::putGrant(*registry, claimID,
                          Registry::Grant{grantOwner, clock->now() + kBootstrapLifetime, std::nullopt,
                                          std::nullopt, std::nullopt, authorizationID,
                                          Registry::State::pending()});
        // The grant names its authorisation and the registry also keeps a set of the IDs it holds.
        // Both records are seeded because the tests check that the set gives the ID up when the
        // grant goes.
        Testing::putHandoffAuthorizationID(*registry, authorizationID);
    }

    std::shared_ptr<GrantRegistryManualClock> clock = std::make_shared<GrantRegistryManualClock>();
    std::shared_ptr<GrantRegistryScriptedSleeper> sleeper = std::make_shared<GrantRegistryScriptedSleeper>();
    std::shared_ptr<GrantRegistryProcessProbes> probes = std::make_shared<GrantRegistryProcessProbes>();
    std::shared_ptr<GrantRegistryFakeProvider> provider = std::make_shared<GrantRegistryFakeProvider>();
    // Must stay below the clock, sleeper, probes and provider: members are initialised in
    // declaration order, and makeRegistry reads all four.
    std::shared_ptr<Registry> registry = makeRegistry(provider);
    std::shared_ptr<TovikBridgeOperationReceiptAuthority> authority = make();
    TovikBridgeBrowserSessionCaller owner = bootstrapCaller(4242);
    TovikBridgeBrowserSessionCaller stranger = bootstrapCaller(4343, "ef01");
};

TEST_F(TovikBridgeBrowserHandoffBootstrap, AClaimWithoutBundleMakesTheCallersOwnSessionOnceAndRepeatsIt) {
    const platform::UUID claimID = platform::UUID::random();
    const Response made = claim(claimID, owner);
    EXPECT_EQ(made.claimID, claimID);
    EXPECT_EQ(made.targetReceiptSHA256, std::nullopt);
    // The zero ID is a reserved value that must not be handed out as a real session.
    EXPECT_NE(made.sessionID, Registry::zeroID());
    ASSERT_EQ(provider->bootstrap.callCount(), 1U);
    const auto context = provider->bootstrap.arguments().front();
    // The provider is told the session ID the caller will receive, so the ID is chosen before the
    // provider runs and is not something the provider returns.
    EXPECT_EQ(context.sessionID, made.sessionID);
    EXPECT_EQ(context.claimID, claimID);
    EXPECT_EQ(context.caller, owner);
    EXPECT_EQ(context.connectionReceipt, std::nullopt);
    EXPECT_EQ(context.handoffAuthorizationID, std::nullopt);
    // The registry can also go from session to claim. Later tests use this lookup to tell whether
    // a session is still owned.
    EXPECT_EQ(Testing::sessionGrantID(*registry, made.sessionID), claimID);
    const auto grant = Testing::grant(*registry, claimID);
    ASSERT_TRUE(grant.has_value());
    EXPECT_TRUE(grant->state.is<Registry::State::Succeeded>());

    // The same caller claiming again gets the same session without asking the provider again.
    EXPECT_EQ(claim(claimID, owner), made);
    EXPECT_EQ(provider->bootstrap.callCount(), 1U);

    // Nobody else can join or take over someone's empty claim.
    expectRefusal([&] { claim(claimID, stranger); }, Code::invalidRequest, "browser_session:invalid",
                  "Empty browser session claim belongs to another authenticated caller");
    // A second client instance in the same process is another caller too.
    TovikBridgeBrowserSessionCaller sameProcess = owner;
    sameProcess.operationClientInstanceID = platform::UUID::random();
    expectRefusal([&] { claim(claimID, sameProcess); }, Code::invalidRequest, "browser_session:invalid",
                  "Empty browser session claim belongs to another authenticated caller");

    // Another claim of the same caller is another session.
    const Response other = claim(platform::UUID::random(), owner);
    EXPECT_NE(other.sessionID, made.sessionID);
}

// Runs both endings of one shared provider call. The provider is held in a stall while a second
// claim with the same ID and caller joins, and then both tasks must see the same response or the
// same error.
TEST_F(TovikBridgeBrowserHandoffBootstrap, TheSameCallerRetryingWhileTheProviderRunsSharesItsOutcome) {
    // The joiner reads the clock once, in its maintenance pass, and then holds the main domain
    // until it parks on the running call; the test enters the domain after that to know it parked.
    std::atomic<std::thread::id> joinerThread{};
    auto joinerArrived = platform::OneShot<bool>::make();
    // A registry of its own, because the clock it is given has to report when the joining thread
    // reads it. The lambda captures the signal by reference and so sees the new one made for each
    // round.
    const auto watched = std::make_shared<Registry>(
        128, kBootstrapLifetime, 5000,
        [&] {
            // The first caller reads the clock too, so the signal is tied to the joiner's thread.
            // Further reads by that thread are harmless, since only the first one delivers.
            if (std::this_thread::get_id() == joinerThread.load())
                joinerArrived->deliverIfFirst(true);
            return clock->now();
        },
        provider, probes->startIdentityReader(), probes->presenceReader(), sleeper->function(),
        TovikBridgeBrowserHandoffCallerTrust{{"TEAMAAAAAA"}, 501});
    const auto claimIn = [&](const platform::UUID& id) {
        return watched->bootstrap(BootstrapRequest{std::nullopt, id}, *authority, owner);
    };
    for (const bool succeeds : {true, false}) {
        SCOPED_TRACE(succeeds ? "succeeds" : "fails");
        const platform::UUID id = platform::UUID::random();
        joinerArrived = platform::OneShot<bool>::make();
        provider->bootstrap.script({Bootstrap::Behaviour::stall()});
        // The fake counts calls across both rounds, so this count is also the index of the coming
        // call: 0 in the first round and 1 in the second. The release below uses it to answer the
        // right one.
        const std::size_t before = provider->bootstrap.callCount();
        const auto first = platform::Task<Response>::detached([&] { return claimIn(id); });
        // The first claim must already be inside the provider before the second starts. Otherwise
        // either task could become the one that makes the call.
        provider->bootstrap.waitForCalls(before + 1);
        const auto second = platform::Task<Response>::detached([&] {
            joinerThread = std::this_thread::get_id();
            return claimIn(id);
        });
        joinerArrived->wait();
        // An empty body is enough: it can run only after the joiner has left the main domain, and
        // by then the joiner is parked. Releasing the provider before this point could let the
        // second claim arrive after the outcome and miss the join.
        Testing::inMain([] {});

        const auto failure = std::make_exception_ptr(
            TovikBridgeErrorEnvelope(Code::internalError, "the provider could not make the session"));
        if (succeeds) {
            ASSERT_TRUE(provider->bootstrap.release(before, Bootstrap::Reply(std::monostate{})));
            const Response answered = first.value();
            EXPECT_EQ(second.value(), answered);
            EXPECT_EQ(Testing::sessionGrantID(*watched, answered.sessionID), id);
        } else {
            ASSERT_TRUE(provider->bootstrap.release(before, Bootstrap::Reply(failure)));
            for (const auto& task : {first, second}) {
                const auto refusal = refusalOf([&] { task.value(); });
                ASSERT_TRUE(refusal.has_value());
                EXPECT_EQ(refusal->message, "the provider could not make the session");
            }
            // A failed bootstrap removes the grant. A leftover grant would tie the claim ID to a
            // session that was not made.
            EXPECT_FALSE(Testing::grant(*watched, id).has_value());
        }
        EXPECT_EQ(provider->bootstrap.callCount(), before + 1) << "the joiner reached the provider";
        // Thread IDs can be reused once a thread ends. Without this reset the next round's first
        // task might be taken for the joiner and give the signal too early. A default ID matches
        // no running thread.
        joinerThread = std::thread::id();
    }
}

// Follows one session through each stage after a timeout: settling while the provider still runs,
// pending while its clean-up runs, then gone. The authorisation is discarded last. Both provider
// calls are stalled so that each stage can be inspected.
TEST_F(TovikBridgeBrowserHandoffBootstrap,
       AProviderPastTheLifetimeTimesOutSettlesThenIsCleanedUpAndItsAuthorizationDiscarded) {
    const platform::UUID claimID = platform::UUID::random();
    const platform::UUID authorizationID = platform::UUID::random();
    putAuthorizedEmptyGrant(claimID, owner, authorizationID);
    provider->bootstrap.script({Bootstrap::Behaviour::stall()});
    provider->cleanUp.script({CleanUp::Behaviour::stall()});

    const auto claiming = platform::Task<Response>::detached([&] { return claim(claimID, owner); });
    provider->bootstrap.waitForCalls(1);
    const platform::UUID sessionID = provider->bootstrap.arguments().front().sessionID;
    // The seeded grant's authorisation reaches the provider, in contrast to a claim that starts
    // without a grant, where the context carries none.
    EXPECT_EQ(provider->bootstrap.arguments().front().handoffAuthorizationID, authorizationID);
    sleeper->waitForSleeps(1);
    EXPECT_EQ(sleeper->durations().front(), std::chrono::milliseconds(kBootstrapLifetime));
    // Ends the sleep without moving the clock. The grant is therefore not expired by time, and the
    // refusal below comes from the bootstrap timeout alone.
    ASSERT_TRUE(sleeper->fire(0));

    const auto refusal = refusalOf([&] { claiming.value(); });
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->code, Code::timeout);
    EXPECT_EQ(refusal->context, std::nullopt);
    EXPECT_EQ(refusal->message, "Browser session bootstrap timed out");
    EXPECT_FALSE(Testing::grant(*registry, claimID).has_value());
    // The ID leaves the registry's set at the timeout, although the provider is asked to discard
    // it only after the clean-up has settled.
    EXPECT_FALSE(Testing::handoffAuthorizationIDs(*registry).contains(authorizationID));
    // Until the provider returns, the session it may still make is settling and takes capacity.
    EXPECT_EQ(Testing::settlingBootstrapSessionIDs(*registry), std::set<platform::UUID>{sessionID});
    EXPECT_TRUE(Testing::pendingCleanupSessionIDs(*registry).empty());

    // The provider answers late: nobody owns what it made, so it is cleaned up.
    ASSERT_TRUE(provider->bootstrap.release(0, Bootstrap::Reply(std::monostate{})));
    provider->cleanUp.waitForCalls(1);
    EXPECT_EQ(provider->cleanUp.arguments().front(), sessionID);
    // By the time the clean-up call is visible, the session has moved from settling to pending. It
    // is held in one of the two sets throughout, so it does not drop out of the capacity count in
    // between.
    EXPECT_TRUE(Testing::settlingBootstrapSessionIDs(*registry).empty());
    EXPECT_EQ(Testing::pendingCleanupSessionIDs(*registry), std::set<platform::UUID>{sessionID});
    EXPECT_EQ(provider->discard.callCount(), 0U) << "discarded before the clean-up settled";

    // A reply of true confirms the clean-up and lets the session go. A reply of false would keep
    // it pending for a later pass.
    ASSERT_TRUE(provider->cleanUp.release(0, CleanUp::Reply(true)));
    provider->discard.waitForCalls(1);
    EXPECT_EQ(provider->discard.arguments().front(), authorizationID);
    EXPECT_TRUE(Testing::pendingCleanupSessionIDs(*registry).empty());
    EXPECT_EQ(Testing::sessionGrantID(*registry, sessionID), std::nullopt);
}

// The claim's own pass waits for a stalling discard while the claimed grant's last millisecond
// goes by: the claim finds it expired after the pass, and that expiry gives the authorisation
// back like any other, once, so neither a later pass nor the shutdown leaves it with the provider.
TEST_F(TovikBridgeBrowserHandoffBootstrap, AGrantExpiringDuringItsClaimsPassDiscardsItsAuthorizationOnce) {
    const platform::UUID claimID = platform::UUID::random();
    const platform::UUID authorizationID = platform::UUID::random();
    putAuthorizedEmptyGrant(claimID, owner, authorizationID);
    const platform::UUID staleAuthorizationID = platform::UUID::random();
    // A second grant that is already one millisecond past its expiry. It gives the claim's
    // maintenance pass something to discard, and the stalled discard holds that pass open.
    Testing::putGrant(*registry, platform::UUID::random(),
                      Registry::Grant{owner, clock->now() - 1, std::nullopt, std::nullopt, std::nullopt,
                                      staleAuthorizationID, Registry::State::reserved()});
    Testing::putHandoffAuthorizationID(*registry, staleAuthorizationID);
    provider->discard.script({Discard::Behaviour::stall()});

    const auto claiming = platform::Task<Response>::detached([&] { return claim(claimID, owner); });
    provider->discard.waitForCalls(1);
    // The claimed grant expires at the starting time plus 60000, so advancing by 60001 puts the
    // clock one millisecond past it while the pass is still waiting.
    clock->advance(kBootstrapLifetime + 1);
    ASSERT_TRUE(provider->discard.release(0, Discard::Reply(std::monostate{})));
    expectRefusal([&] { claiming.value(); }, Code::invalidRequest, "browser_session:invalid",
                  "Browser handoff grant expired before its first claim");
    EXPECT_FALSE(Testing::grant(*registry, claimID).has_value());
    ASSERT_EQ(Testing::handoffAuthorizationIDs(*registry), std::set<platform::UUID>{});
    provider->discard.waitForCalls(2);
    // The order matters: the stale grant's authorisation goes during the pass, and the claimed
    // grant's own follows once the claim has found it expired.
    EXPECT_EQ(provider->discard.arguments(),
              (std::vector<platform::UUID>{staleAuthorizationID, authorizationID}));

    // Two more passes and the closing maintenance must find nothing left to give back, so the
    // discard count stays at two.
    registry->performMaintenance();
    registry->performMaintenance();
    (void)registry->beginMaintenance(true);
    EXPECT_FALSE(registry->holdsGrantsOrUnsettledSessions());
    EXPECT_EQ(provider->discard.callCount(), 2U);
    EXPECT_EQ(provider->bootstrap.callCount(), 0U);
}

TEST_F(TovikBridgeBrowserHandoffBootstrap, AFailedProviderLeavesAPendingCleanUpUntilTheProviderConfirms) {
    const platform::UUID claimID = platform::UUID::random();
    const platform::UUID authorizationID = platform::UUID::random();
    putAuthorizedEmptyGrant(claimID, owner, authorizationID);
    const auto failure =
        std::make_exception_ptr(TovikBridgeErrorEnvelope(Code::internalError, "browser refused the session"));
    // The provider fails at once, so nothing has to be released and the claim can run on the
    // test's own thread. A failure does not prove that no session was made, which is why a
    // clean-up is still requested.
    provider->bootstrap.script({Bootstrap::Behaviour::fail(failure)});
    // Scripts one refusal only. The retry further down is past the script and gets the fake's
    // ordinary answer, which confirms the clean-up.
    provider->cleanUp.script({CleanUp::Behaviour::answer(false)});

    expectRefusal([&] { claim(claimID, owner); }, Code::internalError, std::nullopt,
                  "browser refused the session");
    EXPECT_FALSE(Testing::grant(*registry, claimID).has_value());
    EXPECT_FALSE(Testing::handoffAuthorizationIDs(*registry).contains(authorizationID));
    // The provider said no to the clean-up, so the session stays pending; the authorisation is
    // discarded all the same.
    provider->discard.waitForCalls(1);
    const platform::UUID sessionID = provider->bootstrap.arguments().front().sessionID;
    EXPECT_EQ(provider->cleanUp.arguments(), std::vector<platform::UUID>{sessionID});
    EXPECT_EQ(Testing::pendingCleanupSessionIDs(*registry), std::set<platform::UUID>{sessionID});
    EXPECT_TRUE(Testing::settlingBootstrapSessionIDs(*registry).empty());

    // The next pass retries it, and the provider's yes releases it.
    registry->performMaintenance();
    // Checked without waiting, so the maintenance call has to complete its clean-up attempt before
    // it returns.
    EXPECT_EQ(provider->cleanUp.callCount(), 2U);
    EXPECT_TRUE(Testing::pendingCleanupSessionIDs(*registry).empty());
}

// Covers cancellation on both sides of the provider call. Once the provider is running, the caller
// still gets the session it made. Before the claim starts, cancellation wins and leaves no grant.
TEST_F(TovikBridgeBrowserHandoffBootstrap, AWaitingCallerThatIsCancelledStillGetsTheOneOutcome) {
    const platform::UUID claimID = platform::UUID::random();
    provider->bootstrap.script({Bootstrap::Behaviour::stall()});
    const auto claiming = platform::Task<Response>::detached([&] { return claim(claimID, owner); });
    provider->bootstrap.waitForCalls(1);
    // Sent while the provider is known to be stalled, so the cancellation arrives before there is
    // any outcome to return.
    claiming.cancel();
    ASSERT_TRUE(provider->bootstrap.release(0, Bootstrap::Reply(std::monostate{})));
    const Response answered = claiming.value();
    EXPECT_EQ(answered.claimID, claimID);
    EXPECT_EQ(Testing::sessionGrantID(*registry, answered.sessionID), claimID);

    // A caller cancelled before it starts records nothing.
    const platform::UUID untouched = platform::UUID::random();
    // Holds the task back until it has been cancelled. Without this gate the claim could finish
    // before the cancellation arrived.
    const auto go = platform::OneShot<bool>::make();
    const auto cancelled = platform::Task<Response>::detached([&] {
        go->wait();
        return claim(untouched, owner);
    });
    cancelled.cancel();
    go->deliver(true);
    EXPECT_THROW(cancelled.value(), platform::CancellationError);
    EXPECT_FALSE(Testing::grant(*registry, untouched).has_value());
    // The single call belongs to the first half of the test, so the cancelled claim did not reach
    // the provider.
    EXPECT_EQ(provider->bootstrap.callCount(), 1U);
}

TEST_F(TovikBridgeBrowserHandoffBootstrap, WithoutAProviderTheEmptyGrantStaysUntilItsExpiryIsPast) {
    // A refusal for lack of a provider is not final for the claim: the pending grant is kept, and
    // the same claim ID can be tried again until it expires.
    const auto bare = makeRegistry(nullptr);
    const platform::UUID claimID = platform::UUID::random();
    const auto attempt = [&] { return bare->bootstrap(BootstrapRequest{std::nullopt, claimID}, *authority, owner); };
    expectRefusal(attempt, Code::operationNotSupported, std::nullopt,
                  "This Bridge host has no browser session bootstrap provider");
    const auto grant = Testing::grant(*bare, claimID);
    ASSERT_TRUE(grant.has_value());
    EXPECT_EQ(grant->expiresAtUnixMilliseconds, clock->now() + kBootstrapLifetime);
    EXPECT_TRUE(grant->state.is<Registry::State::Pending>());

    // Its expiry millisecond still claims; the next one does not.
    clock->advance(kBootstrapLifetime);
    expectRefusal(attempt, Code::operationNotSupported, std::nullopt,
                  "This Bridge host has no browser session bootstrap provider");
    clock->advance(1);
    expectRefusal(attempt, Code::invalidRequest, "browser_session:invalid",
                  "Browser handoff grant expired before its first claim");
    EXPECT_FALSE(Testing::grant(*bare, claimID).has_value());
    // An authorisation such a grant holds leaves with it, with nobody to discard it at.
    const platform::UUID authorized = platform::UUID::random();
    const platform::UUID authorizationID = platform::UUID::random();
    // Seeded one millisecond past its expiry, so the first attempt already finds it expired. The
    // authorisation has to leave the registry's set even though there is no provider to call.
    Testing::putGrant(*bare, authorized,
                      Registry::Grant{owner, clock->now() - 1, std::nullopt, std::nullopt, std::nullopt,
                                      authorizationID, Registry::State::pending()});
    Testing::putHandoffAuthorizationID(*bare, authorizationID);
    expectRefusal(
        [&] {
            bare->bootstrap(BootstrapRequest{std::nullopt, authorized}, *authority, owner);
        },
        Code::invalidRequest, "browser_session:invalid",
        "Browser handoff grant expired before its first claim");
    EXPECT_TRUE(Testing::handoffAuthorizationIDs(*bare).empty());

    // A provider that does not support bootstrap is no provider.
    provider->supports = false;
    expectRefusal([&] { claim(claimID, owner); }, Code::operationNotSupported, std::nullopt,
                  "This Bridge host has no browser session bootstrap provider");
    // The same claim ID is new to this registry, as each one keeps its own grants. The refused
    // claim leaves a pending grant here just as it did with no provider at all.
    EXPECT_TRUE(Testing::grant(*registry, claimID)->state.is<Registry::State::Pending>());
    EXPECT_EQ(provider->bootstrap.callCount(), 0U);
}

// Puts a grant into each state directly and claims it as its owner, so the refusal can come from
// the state and not from ownership or expiry.
TEST_F(TovikBridgeBrowserHandoffBootstrap, TheGrantsStateDecidesWhatAClaimGets) {
    const Response response{platform::UUID::random(), platform::UUID::random(), std::nullopt};
    const auto claimOf = [&](const platform::UUID& claimID) {
        return Registry::Claim{claimID, owner, response.sessionID};
    };
    // The ending state carries the task of a running clean-up attempt. This one simply yields a
    // timed-out outcome, because the claim is expected to be refused on the state.
    const auto ending = [] {
        return platform::Task<Registry::CleanupAttemptOutcome>::detached(
            [] { return Registry::CleanupAttemptOutcome::timedOut(); });
    };
    const struct {
        const char* name;
        // A function and not a value, because the claimed states must name the claim ID, which is
        // drawn anew for each row.
        std::function<Registry::State(const platform::UUID&)> state;
        BootstrapRefusal refusal;
    } rows[] = {
        {"reserved",
         [](const platform::UUID&) { return Registry::State::reserved(); },
         {Code::invalidRequest, "browser_session:invalid",
          "Browser handoff grant has not reached a signed successful result"}},
        {"clean-up pending",
         [&](const platform::UUID& id) { return Registry::State::cleanupPending(claimOf(id), response); },
         {Code::invalidRequest, "browser_session:ended", "Browser session cleanup remains pending"}},
        {"ending",
         [&](const platform::UUID& id) {
             return Registry::State::ending(claimOf(id), response, platform::UUID::random(), ending());
         },
         {Code::invalidRequest, "browser_session:ended", "Browser session is ending"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const platform::UUID claimID = platform::UUID::random();
        Testing::putGrant(*registry, claimID,
                          Registry::Grant{owner, clock->now() + kBootstrapLifetime, std::nullopt,
                                          std::nullopt, std::nullopt, std::nullopt, row.state(claimID)});
        expectRefusal([&] { claim(claimID, owner); }, row.refusal.code, row.refusal.context,
                      row.refusal.message);
    }
    EXPECT_EQ(provider->bootstrap.callCount(), 0U);
}

TEST_F(TovikBridgeBrowserHandoffBootstrap, AnEndedClaimIsNeverClaimedAgainAndTheRegistryBoundsNewClaims) {
    const platform::UUID ended = platform::UUID::random();
    // An ended claim is remembered with its owner after its grant is gone. The owner learns that
    // the claim has ended, while another caller is told only that the session is not theirs.
    Testing::putEndedClaim(*registry, ended, Registry::EndedClaim{owner, clock->now() + kBootstrapLifetime});
    expectRefusal([&] { claim(ended, owner); }, Code::invalidRequest, "browser_session:ended",
                  "Browser session claim has already ended");
    expectRefusal([&] { claim(ended, stranger); }, Code::unauthorizedClient, "browser_session:wrong_owner",
                  "Browser session belongs to another authenticated caller");

    // One session id that is both settling and pending takes one place of two: a first claim
    // fits, a second does not.
    const auto small = makeRegistry(provider, 2);
    const platform::UUID unsettled = platform::UUID::random();
    Testing::putSettlingBootstrapSessionID(*small, unsettled);
    Testing::putPendingCleanupSessionID(*small, unsettled);
    // Maintenance would otherwise have the pending session cleaned up and free its place. With the
    // provider refusing, the count stays at one unsettled session, plus the first claim's grant,
    // which fills the capacity of two.
    provider->cleanUp.setFallback(CleanUp::Behaviour::answer(false));
    const auto claimIn = [&](const platform::UUID& id) {
        return small->bootstrap(BootstrapRequest{std::nullopt, id}, *authority, owner);
    };
    const Response first = claimIn(platform::UUID::random());
    EXPECT_NE(first.sessionID, Registry::zeroID());
    expectRefusal([&] { claimIn(platform::UUID::random()); }, Code::serverBusy, std::nullopt,
                  "The bounded browser session registry is full");
    // Claiming an existing grant is no new grant.
    EXPECT_EQ(claimIn(first.claimID), first);
}

// Uses two bundles to separate the checks. The first fails on the listener it names, and the
// second passes that check and fails on its signatures, each with its own error code.
TEST_F(TovikBridgeBrowserHandoffBootstrap, ABundleIsJudgedByItsListenerFirstThenByItsSignatures) {
    // Signed by a listener this host never had: another listener generation, whatever else it holds.
    const TovikBridgeOperationReceiptBundle foreign = bridge::testing::bundleOf();
    expectRefusal(
        [&] {
            registry->bootstrap(BootstrapRequest{foreign, platform::UUID::random()}, *authority, owner);
        },
        Code::versionMismatch, "browser_session:host_generation_changed",
        "Browser handoff grant belongs to another Bridge listener generation");

    // Naming this listener does not make its signatures this listener's.
    TovikBridgeOperationReceiptBundle forged = foreign;
    // Replaces just the attestation with the one of this test's authority. The rest of the bundle
    // still comes from the foreign one, so its signatures cannot match.
    forged.operationAttestation = authority->attestation();
    expectRefusal(
        [&] {
            registry->bootstrap(BootstrapRequest{forged, platform::UUID::random()}, *authority, owner);
        },
        Code::invalidRequest, "browser_session:invalid", "Browser handoff receipt bundle is invalid");
    // A rejected bundle leaves no grant behind, unlike an empty claim refused for lack of a
    // provider. The claim IDs used here therefore take up no capacity.
    EXPECT_EQ(Testing::grantCount(*registry), 0U);
    EXPECT_EQ(provider->bootstrap.callCount(), 0U);
}

} // namespace registry_bootstrap_tests
} // namespace tovik::bridge
