/*
 * Sends actions from a bridge client through a host listener on a temporary socket to a server
 * over a scripted facade, then checks both what the caller gets and what the host signed. SetUp
 * starts the host and performs the handshake, which supplies the key that receipts are checked
 * against. Receipt and response are read back as the client's latest, so a test must inspect them
 * before it sends another request. The facade is called on the host's side while the test waits,
 * which is why its state sits behind a mutex.
 */
#include <unistd.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowTargetedClickServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClientTesting.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeProjectedActionResponse.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServedHostClientTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerActionTesting.hpp"
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServerRoutingTesting.hpp"
#include "TovikBridge/BridgeSocketIO/PeerProcessTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/HostListenerTesting.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHost.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostAuthentication.hpp"

namespace tovik::bridge {
namespace {

using ServedActionOutcome = DesktopActionOutcome;
using ServedActionDelivery = DesktopActionOutcome::Delivery;
using ServedActionClickResult = automation::UIAutomationActionResult<>;
using ServedActionValueResult = automation::UIAutomationActionResult<automation::ElementActionResult>;
using ServedActionAttribution = TovikBridgeTargetAttributionFailure;

const std::string kServedActionsTeam = "TEAMTRUST1";

// A background-click and element facade that answers with outcomes. Every answer is scripted
// by the test before it sends; every call is counted, and the click's window evidence kept.
// It runs in the host's domain while the test waits on its client.
class ServedActionsAutomation final : public fakes::BareAutomation,
                                      public automation::ExactWindowTargetedClickServiceProtocol,
                                      public automation::ElementActionAutomationServiceProtocol,
                                      public fakes::UnreachedOutcomes {
public:
    using automation::ExactWindowTargetedClickServiceProtocol::click;
    using fakes::UnreachedOutcomes::clickWithOutcome;

    // These three flags say yes, so a refusal in these tests cannot be put down to a missing
    // capability.
    bool supportsProcessGenerationPinnedClicks() const override { return true; }
    bool supportsSetValueResultTargetBinding() const override { return true; }
    bool supportsProcessGenerationBoundElementMutations() const override { return true; }

    // Has to be set before the request is sent. The lock makes the new answer visible to the
    // thread that serves the host.
    void answerClicks(std::function<ServedActionClickResult()> answer) {
        const std::lock_guard lock(mutex_);
        clickAnswer_ = std::move(answer);
    }
    void answerValueWrites(std::function<ServedActionValueResult()> answer) {
        const std::lock_guard lock(mutex_);
        valueAnswer_ = std::move(answer);
    }
    // Every call that reached the facade, in order.
    std::vector<std::string> calls() const {
        // Returns a copy taken under the lock, so a test can compare it while the host keeps
        // running.
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    // Grows by one per window click. A test notes the size beforehand to tell its own entry from
    // earlier ones.
    std::vector<automation::ExactWindowClickEvidence> clickEvidence() const {
        const std::lock_guard lock(mutex_);
        return evidence_;
    }

    Result<> clickWithOutcome(const Target&, ClickType, const Snapshot&,
                              const automation::ExactWindowClickEvidence& windowEvidence,
                              bool allows) override {
        std::function<ServedActionClickResult()> answer;
        {
            // The answer is copied out here and run after the lock is released. A scripted answer
            // may then call back into this facade, which would deadlock on the non-recursive mutex
            // if it were still held.
            const std::lock_guard lock(mutex_);
            // The flag is written into the text, so a comparison of the call list also checks what
            // the host passed: true gives "window click allows values".
            calls_.push_back(std::string("window click ") + (allows ? "allows" : "forbids") + " values");
            evidence_.push_back(windowEvidence);
            answer = clickAnswer_;
        }
        // A call nobody scripted throws, but it is already in the call list by then.
        if (!answer)
            throw TovikError::invalidInput("not reached in this test");
        return answer();
    }
    Result<automation::ElementActionResult> setValueWithOutcome(const std::string& target,
                                                                const automation::UIElementValue&,
                                                                const Snapshot&) override {
        std::function<ServedActionValueResult()> answer;
        {
            const std::lock_guard lock(mutex_);
            // The entry holds the target but not the value, so writing "Ada" to "e7" gives "set
            // value e7".
            calls_.push_back("set value " + target);
            answer = valueAnswer_;
        }
        if (!answer)
            throw TovikError::invalidInput("not reached in this test");
        return answer();
    }

    // The plain forms: under attested semantics the host must never fall back to them.
    void click(const Target&, ClickType, const Snapshot&, std::int32_t) override {
        unreached("plain pid click");
    }
    void click(const Target&, ClickType, const Snapshot&, const automation::ExactWindowClickEvidence&,
               bool) override {
        unreached("plain window click");
    }
    automation::ElementActionResult setValue(const std::string&, const automation::UIElementValue&,
                                             const Snapshot&) override {
        unreached("plain set value");
    }
    automation::ElementActionResult performAction(const std::string&, const std::string&,
                                                  const Snapshot&) override {
        unreached("plain action");
    }

private:
    // Records before throwing, because the exception may reach the test just as an error response.
    // The call list still shows which plain form was used.
    [[noreturn]] void unreached(const std::string& call) {
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back(call);
        }
        throw TovikError::invalidInput("not reached in this test");
    }

    // Guards the scripted answers, the call list and the evidence below. It is mutable so that the
    // const readers can lock it.
    mutable std::mutex mutex_;
    std::function<ServedActionClickResult()> clickAnswer_;
    std::function<ServedActionValueResult()> valueAnswer_;
    std::vector<std::string> calls_;
    std::vector<automation::ExactWindowClickEvidence> evidence_;
};

// Hands out the facade and a snapshot store that holds nothing.
class ServedActionsServices final : public fakes::FakeServices {
public:
    // The facade is shared with the fixture, so answers scripted by a test reach the server
    // through this object.
    explicit ServedActionsServices(std::shared_ptr<ServedActionsAutomation> facade)
        : fakes::FakeServices(std::nullopt), facade_(std::move(facade)) {}

    std::shared_ptr<automation::UIAutomationServiceProtocol> automation() const override { return facade_; }
    std::shared_ptr<automation::SnapshotManagerProtocol> snapshots() const override { return snapshots_; }

private:
    std::shared_ptr<ServedActionsAutomation> facade_;
    // One store lives as long as the services, so repeated calls hand out the same object.
    std::shared_ptr<fakes::ScriptedSnapshots> snapshots_ = std::make_shared<fakes::ScriptedSnapshots>();
};

// The error envelope of a signed response, inside its projected-action wrapper or bare.
std::optional<TovikBridgeErrorEnvelope> servedActionEnvelope(const platform::Bytes& canonicalResponse) {
    // Works from the response bytes rather than from the exception the client raised, so a test
    // can compare the host's account with the client's.
    auto response = platform::json::decode<TovikBridgeResponse>(platform::stringOf(canonicalResponse),
                                                                platform::json::CoderOptions::bridge());
    // Strips one wrapper at most and then looks for an error. A success response, wrapped or bare,
    // ends in nothing.
    if (const auto* projected = response.as<TovikBridgeResponse::ProjectedAction>())
        response = projected->value.get().response;
    if (const auto* error = response.as<TovikBridgeResponse::Error>())
        return error->value;
    return std::nullopt;
}

// The desktop action failure `body` throws; nothing when it returns.
template <typename F> std::optional<DesktopActionFailure> servedActionFailure(F&& body) {
    // Just this failure type is caught. Another exception leaves the helper and fails the test,
    // rather than passing for a body that returned.
    try {
        body();
    } catch (const DesktopActionFailure& failure) {
        return failure;
    }
    return std::nullopt;
}

// The server over the facade behind a real host listener on a temporary socket, with one
// window of this very process that the host's probes report unchanged. Both ends are this
// process: the host admits it as a peer of its own user, and the client is shown it as a host
// signed by a team it trusts. Every request is a connection of its own.
struct ServedActionsHostTest : ::testing::Test {
    // Declared first, so the replaced backends are in place before the other members are built and
    // go away after the client, host and server.
    const platform::ScopedBackends installed{bridge::testing::peerBackends({})};
    platform::testing::TempDir temp;
    // Built from temp, so it has to stay below it.
    std::string path = temp.path("bridge.sock");
    std::shared_ptr<ServedActionsAutomation> facade = std::make_shared<ServedActionsAutomation>();
    // Stands above window, whose initialiser reads these bounds.
    const platform::Rect windowBounds{{120, 80}, {640, 480}};
    const automation::WindowMutationIdentity window = [this] {
        automation::WindowMutationIdentity identity;
        identity.windowID = 4242;
        identity.ownerProcessIdentifier = ::getpid();
        // Comes from the same resolver that SetUp gives the server, so the pinned start identity
        // matches the live one.
        identity.ownerProcessStartIdentity =
            *automation::SystemIdentityResolver::processStartIdentity(::getpid());
        identity.capturedBounds = windowBounds;
        identity.isMinimized = false;
        return identity;
    }();
    std::shared_ptr<TovikBridgeServer> server;
    std::shared_ptr<TovikBridgeHost> host;
    std::unique_ptr<TovikBridgeClient> client;

    void SetUp() override {
        auto parameters = fakes::serverParameters(std::make_shared<ServedActionsServices>(facade), temp);
        // With the operations allowed, a refusal comes from the target checks and not from the
        // operation list.
        parameters.allowedOperations = fakes::everyOperation();
        parameters.processStartIdentityProvider = automation::SystemIdentityResolver::processStartIdentity;
        // Answers for window 4242 alone; another id has no owner. The id is captured by copy, so
        // the callback does not depend on the fixture.
        parameters.windowOwnerProcessIdentifierProvider = [id = window.windowID](std::uint32_t windowID) {
            return windowID == id ? std::optional<std::int32_t>(::getpid()) : std::nullopt;
        };
        // Reports the very bounds that were captured in the window identity, so the window does
        // not appear to have moved since it was pinned.
        parameters.windowBoundsProvider = [id = window.windowID,
                                           bounds = windowBounds](std::uint32_t windowID) {
            return windowID == id ? std::optional(bounds) : std::nullopt;
        };
        // Grants the permissions whatever the argument says, so an action does not stop at a
        // missing one.
        parameters.permissionStatusEvaluator = [](bool) {
            return automation::PermissionsStatus{true, true, true, true};
        };
        parameters.hostIdentity = TovikBridgeHostIdentity::current(platform::Bundle::main());
        server = fakes::makeServer(std::move(parameters));
        host = std::make_shared<TovikBridgeHost>(path, server, 1 << 20, std::set<std::string>{}, 30, 0, 32, temp.path());
        // The socket has to be listening before the client's handshake below.
        host->startChecked();

        // The same team is given to the client here and presented as its own in the handshake.
        client = bridge::testing::clientOfHostInThisProcess(path, kServedActionsTeam);
        const auto response = client->handshake(
            TovikBridgeClientIdentity{"app.tovik.cli", kServedActionsTeam, ::getpid(), std::nullopt},
            std::nullopt, TovikBridgeConstants::protocolVersion, 30);
        ASSERT_EQ(response.negotiatedVersion, TovikBridgeConstants::protocolVersion);
        // Both attestations are needed before the tests can expect signed receipts. A fatal
        // failure here keeps the test body from running.
        ASSERT_TRUE(response.operationAttestation.has_value());
        ASSERT_TRUE(response.operationSessionAttestation.has_value());
    }
    // Also runs after a failed assertion in SetUp, and stops the listener before the temporary
    // directory holding its socket is destroyed.
    void TearDown() override { host->stop(); }

    // Wraps the pinned window as a target, both to script what the facade reports and to compare
    // what the client gets back.
    automation::DesktopTargetIdentity windowTarget() const {
        return automation::DesktopTargetIdentity(
            automation::UIAutomationTarget::ExactWindow(window, windowBounds, std::nullopt));
    }

    // The client's latest receipt, checked against the listener key the handshake installed.
    TovikBridgeOperationReceipt signedReceipt(TovikBridgeOperation operation) const {
        // Covers the latest operation alone. The caller names the operation it expects the receipt
        // to be for.
        return bridge::testing::verifiedSelfHostedReceipt(*client, operation);
    }

    // The error envelope the host signed for the latest request.
    std::optional<TovikBridgeErrorEnvelope> signedEnvelope() const {
        const auto bundle = client->lastOperationReceiptBundle();
        // A missing bundle and a response without an error both come back as nothing, so tests
        // assert a value before reading it.
        if (!bundle)
            return std::nullopt;
        return servedActionEnvelope(bundle->canonicalResponse);
    }
};

// An exact-window click goes out as an attested operation and is accepted only with a receipt
// the client checked: the receipt names the window whether the facade reported it or left it to
// the window the request pinned.
TEST_F(ServedActionsHostTest, AnExactWindowClickComesBackWithASignedWindowReceipt) {
    // The cases differ in delivery, in unit count and in who names the window, while the receipt
    // has to name the same window in both.
    struct Case {
        const char* name;
        ServedActionDelivery delivery;
        std::int64_t units;
        bool facadeNamesWindow;
    };
    const Case cases[] = {
        {"window events, the facade names the window",
         {ServedActionDelivery::Mechanism::windowTargetedEvents, ServedActionDelivery::Mode::background},
         3,
         true},
        {"an accessibility press, no target from the facade",
         {ServedActionDelivery::Mechanism::accessibilityAction, ServedActionDelivery::Mode::background},
         1,
         false},
    };
    // Empty on the first pass, where there is no earlier receipt to follow on from.
    std::optional<TovikBridgeOperationSessionSequence> previous;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The second case scripts no target, so the window can come just from what the request
        // pinned.
        const auto target = c.facadeNamesWindow ? std::optional(windowTarget()) : std::nullopt;
        // Captured by copy, because the facade keeps this answer after the loop pass has ended.
        facade->answerClicks([c, target] {
            return ServedActionClickResult(
                std::monostate{},
                ServedActionOutcome::confirmedChange(ServedActionOutcome::Route::local, c.delivery,
                                                     *ServedActionOutcome::DispatchUnitCount::make(c.units)),
                target);
        });
        // Evidence builds up over both passes, so the size is noted before each click.
        const auto evidenceBefore = facade->clickEvidence().size();

        // The window identity and its bounds travel with the click. They are what the host can
        // attribute the action to when the facade names no target.
        const auto result = client->clickWithOutcome(automation::ClickTarget::elementId("e12"),
                                                     ClickType::single, std::nullopt, window, windowBounds);

        ASSERT_TRUE(result.outcome.has_value());
        EXPECT_EQ(result.outcome->state(), ServedActionOutcome::State::confirmedChange);
        // The facade said local, but the caller sees bridge because the action went through the
        // host. Delivery and unit count pass through unchanged: the first case still reports 3
        // units.
        EXPECT_EQ(result.outcome->route(), ServedActionOutcome::Route::bridge);
        EXPECT_EQ(result.outcome->delivery(), std::optional(c.delivery));
        EXPECT_EQ(result.outcome->dispatchState().unitCount(),
                  ServedActionOutcome::DispatchUnitCount::make(c.units));
        // The target is the same in both cases, whether the facade reported it or the request
        // pinned it.
        EXPECT_EQ(result.targetIdentity, std::optional(windowTarget()));

        const auto evidence = facade->clickEvidence();
        // Exactly one more entry means the click was dispatched once, and that the last entry read
        // below belongs to this pass.
        ASSERT_EQ(evidence.size(), evidenceBefore + 1);
        EXPECT_EQ(evidence.back().identity, window);
        EXPECT_EQ(evidence.back().bounds, windowBounds);

        const auto receipt = signedReceipt(TovikBridgeOperation::exactWindowTargetedClick);
        const auto& payload = receipt.payload;
        // A named target comes without an attribution failure or evidence; the tests below show
        // both filled in when the target cannot be named.
        EXPECT_EQ(payload.target(), std::optional(TovikBridgeOperationTargetReceipt::window(window)));
        EXPECT_FALSE(payload.targetAttributionFailure().has_value());
        EXPECT_FALSE(payload.targetAttributionEvidence().has_value());
        ASSERT_TRUE(payload.outcome().has_value());
        // The signed outcome must equal what the client returned, so it too carries the bridge
        // route and not the facade's local one.
        EXPECT_EQ(*payload.outcome(), result.outcome->projection());
        // Each pass sends one request, so the second receipt's number is the first plus one. An
        // extra operation in the session between them would break this.
        if (previous) {
            EXPECT_EQ(payload.sessionSequence().value(), previous->value() + 1);
        }
        previous = payload.sessionSequence();
    }
    // The flag arrived as true both times, and no plain click appears in the list.
    EXPECT_EQ(facade->calls(),
              (std::vector<std::string>{"window click allows values", "window click allows values"}));
}

// A value write whose result carries an outcome but no target may have changed something
// nobody can name: the host signs the attribution failure after execution instead of a success.
TEST_F(ServedActionsHostTest, AValueWriteWithoutTargetIsSignedAsAnAttributionFailureAfterExecution) {
    // Shared by the scripted answer and the check below, since the failure has to report the
    // delivery the facade used.
    const ServedActionDelivery valueDelivery{ServedActionDelivery::Mechanism::accessibilityValue,
                                             ServedActionDelivery::Mode::background};
    // The facade claims a confirmed change and leaves just the target empty, so what follows is
    // caused by that gap alone.
    facade->answerValueWrites([valueDelivery] {
        automation::ElementActionResult written;
        written.target = "e7";
        written.newValue = "Ada";
        return ServedActionValueResult(
            written,
            ServedActionOutcome::confirmedChange(ServedActionOutcome::Route::local, valueDelivery,
                                                 ServedActionOutcome::DispatchUnitCount::one()),
            std::nullopt);
    });

    // The client has to throw here. Returning normally would tell the caller that a known target
    // had been written.
    const auto failure = servedActionFailure([&] {
        (void)client->setValueWithOutcome("e7", automation::UIElementValue::string("Ada"), std::nullopt);
    });

    ASSERT_TRUE(failure.has_value()) << "the write was reported as done";
    // The facade's confirmed change is lowered to indeterminate, while its delivery and its one
    // unit are kept. The caller still learns that something was sent, and how.
    EXPECT_EQ(failure->outcome().state(), ServedActionOutcome::State::indeterminate);
    EXPECT_EQ(failure->outcome().route(), ServedActionOutcome::Route::bridge);
    EXPECT_EQ(failure->outcome().delivery(), std::optional(valueDelivery));
    EXPECT_EQ(failure->outcome().dispatchState().unitCount(),
              std::optional(ServedActionOutcome::DispatchUnitCount::one()));
    EXPECT_EQ(failure->message(), "Bridge operation completed without a trustworthy exact target receipt.");
    // Asks for a look before a retry, because the first write did reach the facade and repeating
    // it could apply it twice.
    EXPECT_EQ(failure->hint(), std::optional<std::string>("Observe the intended target before any retry."));
    // Two layers joined by a line break: the attribution problem first, then the failure that the
    // server met when it found no target.
    EXPECT_EQ(
        failure->causeDescription(),
        std::optional<std::string>("Target receipt has incomplete exact-window identity or bounds evidence.\n"
                                   "Original operation failure: The desktop action completed without its "
                                   "required exact target receipt."));
    // One entry shows that the write ran and was not repeated after the failure.
    EXPECT_EQ(facade->calls(), (std::vector<std::string>{"set value e7"}));

    // An operation that ends in a failure still gets a receipt, which carries the attribution
    // failure in place of a target.
    const auto receipt = signedReceipt(TovikBridgeOperation::setValue);
    EXPECT_FALSE(receipt.payload.target().has_value());
    // The stage is part of the comparison. It marks that the facade had already run, whereas the
    // click pinned by pid alone is signed with the stage before dispatch.
    EXPECT_EQ(receipt.payload.targetAttributionFailure(),
              std::optional(ServedActionAttribution(
                  ServedActionAttribution::Code::incompleteExactWindow,
                  "Target receipt has incomplete exact-window identity or bounds evidence.",
                  ServedActionAttribution::Stage::postExecution)));
    EXPECT_TRUE(receipt.payload.targetAttributionEvidence().has_value());
    // The client's failure and the signed receipt must agree on the outcome, here indeterminate
    // with one unit.
    EXPECT_EQ(receipt.payload.outcome(), std::optional(failure->outcome().projection()));

    const auto envelope = signedEnvelope();
    ASSERT_TRUE(envelope.has_value());
    // Reported as an internal error, since the request itself was valid. The click pinned by pid
    // alone gets an invalid request instead.
    EXPECT_EQ(envelope->errorCode(), TovikBridgeErrorCode::internalError);
    EXPECT_EQ(envelope->context(),
              std::optional<std::string>("bridge_target_attribution:incomplete_exact_window"));
    // True because the write had run before the target was found missing, so the caller must not
    // assume that nothing happened.
    EXPECT_TRUE(envelope->operationMayHaveCompleted());
}

// A click pinned to nothing but a process id is refused inside the session, signed, before the
// facade is ever asked. The typed click would pin this live process, so the core sends it as is.
TEST_F(ServedActionsHostTest, APidOnlyClickGetsTheSignedRefusalBeforeDispatch) {
    // Fails the test if the host gets this far. The return is there because the callback must
    // still yield a result.
    facade->answerClicks([] {
        ADD_FAILURE() << "the click was dispatched";
        return ServedActionClickResult(std::monostate{}, std::nullopt);
    });
    // Names the process by its id alone and leaves the optional fields empty, so nothing says
    // which generation of that pid is meant.
    const auto request = TovikBridgeRequest::targetedClick(TovikBridgeTargetedClickRequest{
        automation::ClickTarget::elementId("e3"), ClickType::single, std::nullopt, ::getpid(), std::nullopt,
        std::nullopt, std::nullopt, std::nullopt, std::nullopt});

    const auto failure = servedActionFailure([&] {
        (void)client->sendCarryingActionOutcome(request, std::nullopt, true,
                                                TovikBridgeOperationReceiptRequirement::required, true);
    });

    ASSERT_TRUE(failure.has_value()) << "the click was answered";
    // Refused and not indeterminate: nothing was dispatched, so the caller may try again with a
    // fresh target.
    EXPECT_EQ(failure->outcome().state(), ServedActionOutcome::State::refused);
    EXPECT_EQ(failure->outcome().refusalReason(), ServedActionOutcome::RefusalReason::invalidRequest);
    // There is no unit to count here, unlike the value write, which reports one.
    EXPECT_TRUE(failure->outcome().dispatchState().is<ServedActionOutcome::DispatchState::None>());
    EXPECT_EQ(failure->message(), "Bridge operation was refused because its target receipt is invalid.");
    EXPECT_EQ(failure->hint(),
              std::optional<std::string>(
                  "List the application or window again (desktop_apps, desktop_windows) and retry with "
                  "its new target."));
    // Covers more than the scripted answer does: the plain forms are recorded too, so an empty
    // list shows that neither kind of click was tried.
    EXPECT_TRUE(facade->calls().empty());

    // Even a request that was never dispatched gets a receipt, signed under its own operation.
    const auto receipt = signedReceipt(TovikBridgeOperation::targetedClick);
    EXPECT_FALSE(receipt.payload.target().has_value());
    const auto& attribution = receipt.payload.targetAttributionFailure();
    ASSERT_TRUE(attribution.has_value());
    // The pid is known but its start identity is not, which is the gap this code names.
    EXPECT_EQ(attribution->code, ServedActionAttribution::Code::missingProcessGeneration);
    EXPECT_EQ(attribution->stage, ServedActionAttribution::Stage::preDispatch);
    // Compared with the text in the receipt, so the client has to pass on the signed reason and
    // not one of its own.
    EXPECT_EQ(failure->causeDescription(), std::optional(attribution->message));
    const auto& evidence = receipt.payload.targetAttributionEvidence();
    ASSERT_TRUE(evidence.has_value());
    // The single entry holds what the request gave: this process's pid, and no full identity
    // because no start identity came with it.
    ASSERT_EQ(evidence->size(), 1u);
    EXPECT_EQ(evidence->front().processIdentifier, std::optional<std::int32_t>(::getpid()));
    EXPECT_FALSE(evidence->front().processIdentity.has_value());

    const auto envelope = signedEnvelope();
    ASSERT_TRUE(envelope.has_value());
    // The request was at fault here, so the code differs from the internal error that the value
    // write ends in.
    EXPECT_EQ(envelope->errorCode(), TovikBridgeErrorCode::invalidRequest);
    EXPECT_EQ(envelope->context(),
              std::optional<std::string>("bridge_target_attribution:missing_process_generation"));
    // False, in contrast to the value write, because the refusal came before the facade was asked.
    EXPECT_FALSE(envelope->operationMayHaveCompleted());
}

} // namespace
} // namespace tovik::bridge
