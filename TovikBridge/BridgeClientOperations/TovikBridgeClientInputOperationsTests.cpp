/*
 * Drives the Bridge client's status, click, hotkey, scroll and element calls against scripted host
 * replies, and checks both the JSON request that leaves the client and the result or failure the
 * caller gets back. Where a request is expected to travel, exchange takes the encoded reply and a
 * callback making the client call, and hands back the request text. The input fixtures share a
 * helper that puts one call through four replies: ok, refusal, plain error and a reply of the
 * wrong family. Session state decides what may be sent, so negotiateReceiptless comes before any
 * exchange, and calls tried ahead of it must fail with nothing dispatched.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>

#include "Platform/Desktop/Backends.hpp"
#include "Platform/Desktop/ProcessBackend.hpp"
#include "Platform/Sim/Desktop.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeClientOperations/ScriptedOperationsTest.hpp"
#include "TovikBridge/BridgeClientOperations/SimulatedClientProcessesTesting.hpp"

namespace tovik::bridge {
namespace {

using Testing = TovikBridgeClientTesting;
using automation::ClickTarget;
using platform::testing::expectJsonEquals;
using testing::encoded;

using InputOperationsSimulatedProcesses = testing::SimulatedClientProcesses;

// Methods not bound to an exact target, on a host that attests nothing and projects no
// outcome: a success without outcome or target is returned as it is, the host's canonical
// failure and its plain envelope are thrown as they came, and a reply of another family is
// never read as an answer: the client core counts the response as lost.
class TovikBridgeClientReceiptlessInputTest : public testing::ScriptedOperationsTest {
protected:
    // One overload: how it is called, the operation it sends and the request as it travels.
    struct ReceiptlessReplyRow {
        // Becomes the scoped trace, so a failed expectation inside the shared helper still tells
        // which overload was running.
        std::string name;
        // Runs four times per row, once for each scripted reply, so it must be repeatable and
        // whatever it captures by reference must live until the helper returns. Its return value
        // is looked at after the ok reply only.
        std::function<automation::UIAutomationActionResult<>()> call;
        // Used twice: compared with the operation decoded from the request, and turned into the
        // name that the lost-response message must contain.
        TovikBridgeOperation operation;
        // Compared with the first exchange only; the three failing exchanges look at what is
        // thrown and ignore the request text.
        std::string request;
    };

    // Goes through the single-call overload below, so every row starts with its own negotiation. A
    // fatal assertion there returns from that overload alone, and the remaining rows still run.
    void expectReceiptlessReplies(const std::vector<ReceiptlessReplyRow>& rows) {
        for (const auto& row : rows) {
            SCOPED_TRACE(row.name);
            expectReceiptlessReplies(row.call, row.operation, row.request);
        }
    }

    // Puts the same call through an ok, a canonical refusal, a plain error envelope and an integer
    // reply, in that order. The ok comes first because it is the exchange whose request text is
    // checked.
    void expectReceiptlessReplies(const std::function<automation::UIAutomationActionResult<>()>& call,
                                  TovikBridgeOperation operation, const std::string& request) {
        // Needed here even though some fixtures negotiate in SetUp: the hotkey fixture has no
        // SetUp, and its table test relies on this line for its session.
        negotiateReceiptless();
        // An optional tells a call that never returned a value apart from one that returned a
        // result whose fields are empty, which is the expected outcome here.
        std::optional<automation::UIAutomationActionResult<>> result;
        const auto sent = exchange(okReply(), [&] { result = call(); });
        expectJsonEquals(sent, request);
        // The JSON key alone does not settle the operation. A window click travels under the key
        // "targetedClick" and yet must decode as exactWindowTargetedClick, so the text and the
        // operation are checked separately.
        EXPECT_EQ(testing::decodedRequest(sent).operation(), operation);
        // Has to be fatal, since the next lines dereference the optional.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->outcome, std::nullopt);
        EXPECT_EQ(result->targetIdentity, std::nullopt);
        EXPECT_EQ(result->selectedLeafEvidence, std::nullopt);

        // The caller passes just the message; the hint and the refusal reason come with the
        // scripted refusal, and checking them shows that the whole failure reaches the caller and
        // not merely its text.
        const auto canonical = thrown<DesktopActionFailure>([&] { exchange(refusalReply("host refused"), [&] { call(); }); });
        EXPECT_EQ(canonical.message(), "host refused");
        EXPECT_EQ(canonical.hint(), "try later");
        EXPECT_EQ(canonical.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);

        // The two kinds of host failure keep their own types: this one must arrive as a
        // TovikBridgeErrorEnvelope and not be rewrapped as a DesktopActionFailure.
        const auto plain = thrown<TovikBridgeErrorEnvelope>(
            [&] { exchange(testing::errorReply(TovikBridgeErrorCode::notFound, "no window"), [&] { call(); }); });
        EXPECT_EQ(plain.errorCode(), TovikBridgeErrorCode::notFound);
        EXPECT_EQ(plain.message(), "no window");
        EXPECT_FALSE(plain.operationMayHaveCompleted());

        // int_(3) is a well-formed response, but of a family that answers none of these actions.
        // The request has already gone out, so the client cannot tell whether the host acted, and
        // the outcome must be indeterminate and not a refusal.
        const auto lost = thrown<DesktopActionFailure>([&] { exchange(encoded(TovikBridgeResponse::int_(3)), [&] { call(); }); });
        EXPECT_EQ(lost.outcome().state(), DesktopActionOutcome::State::indeterminate);
        EXPECT_EQ(lost.outcome().evidence(), DesktopActionOutcome::Evidence::responseLost);
        // The name in the text is the operation's and not the JSON key's: for a window click it is
        // the raw value of exactWindowTargetedClick, although the request is keyed
        // "targetedClick".
        EXPECT_EQ(lost.message(), "Bridge response was lost after " + std::string(platform::rawValue(operation)) +
                                      " was dispatched; outcome is indeterminate; do not retry");
        EXPECT_EQ(lost.causeDescription(), "Receiptless Bridge response family did not match the requested operation");
    }
};

// Derives straight from the scripted base, because these methods return a status or a bool and the
// action-result helper does not fit them.
class TovikBridgeClientStatusOperations : public testing::ScriptedOperationsTest {
protected:
    void SetUp() override { negotiateReceiptless(); }
};

TEST_F(TovikBridgeClientStatusOperations, ExpectedRepliesAreReturnedAsTheHostWroteThem) {
    automation::PermissionsStatus status;
    // The reply is true, false, false, true, so mixing up an outer flag with an inner one makes an
    // expectation below fail.
    const auto request = exchange(
        encoded(TovikBridgeResponse::permissionsStatus(automation::PermissionsStatus{true, false, false, true})),
        [&] { status = client->permissionsStatus(); });
    expectJsonEquals(request, R"({"permissionsStatus":{}})");
    EXPECT_TRUE(status.screenRecording);
    EXPECT_FALSE(status.accessibility);
    EXPECT_FALSE(status.appleScript);
    EXPECT_TRUE(status.postEvent);

    // Starts as the opposite of the scripted answer, so the check passes only if the reply's false
    // was really stored. The conditional stop then goes from that false to true in the same way.
    bool stopped = true;
    expectJsonEquals(exchange(boolReply(false), [&] { stopped = client->daemonStop(); }), R"({"daemonStop":{}})");
    EXPECT_FALSE(stopped);
    // The conditional stop names its process and counts as a stop.
    const auto conditional = exchange(boolReply(true), [&] { stopped = client->daemonStop(812); });
    expectJsonEquals(conditional, R"({"daemonStopIf":{"_0":{"expectedPID":812}}})");
    // The conditional form has a JSON key of its own, daemonStopIf, but must decode to the same
    // operation as the plain stop.
    EXPECT_EQ(testing::decodedRequest(conditional).operation(), TovikBridgeOperation::daemonStop);
    EXPECT_TRUE(stopped);
    bool granted = false;
    expectJsonEquals(exchange(boolReply(true), [&] { granted = client->requestPostEventPermission(); }),
                     R"({"requestPostEventPermission":{}})");
    EXPECT_TRUE(granted);
}

// These methods report a reply of the wrong family as an error envelope with a text of their own,
// unlike the input actions, which report a lost response. The permission request at the end
// follows the input actions.
TEST_F(TovikBridgeClientStatusOperations, OtherRepliesThrowTheHostsEnvelopeOrTheMethodsOwnText) {
    const std::vector<std::pair<std::function<void()>, std::string>> methods = {
        {[&] { client->permissionsStatus(); }, "Unexpected permissions response"},
        {[&] { client->daemonStatus(); }, "Unexpected daemon status response"},
        {[&] { client->daemonStop(); }, "Unexpected daemon stop response"},
        {[&] { client->daemonStop(7); }, "Unexpected daemon stop response"},
    };
    // Each call runs twice, first with an integer reply and then with a host error. The host's
    // code and message must come through unchanged and not be replaced by the method's own text.
    for (const auto& [call, text] : methods) {
        SCOPED_TRACE(text);
        const auto unexpected = thrown<TovikBridgeErrorEnvelope>([&] { exchange(encoded(TovikBridgeResponse::int_(3)), call); });
        expectUnexpectedResponse(unexpected, text);
        const auto hosts = thrown<TovikBridgeErrorEnvelope>(
            [&] { exchange(testing::errorReply(TovikBridgeErrorCode::permissionDenied, "no events"), call); });
        EXPECT_EQ(hosts.errorCode(), TovikBridgeErrorCode::permissionDenied);
        EXPECT_EQ(hosts.message(), "no events");
    }
    // The permission request changes the system: the core itself refuses a reply of another
    // family as a lost response, so it never passes for an answer.
    const auto lost = thrown<DesktopActionFailure>(
        [&] { exchange(encoded(TovikBridgeResponse::int_(3)), [&] { client->requestPostEventPermission(); }); });
    EXPECT_EQ(lost.outcome().state(), DesktopActionOutcome::State::indeterminate);
    // An `ok` is no status.
    expectUnexpectedResponse(
        thrown<TovikBridgeErrorEnvelope>([&] { exchange(okReply(), [&] { client->daemonStatus(); }); }),
        "Unexpected daemon status response");
}

// Negotiates in SetUp for the tests that call exchange directly; those that use the shared helper
// negotiate again inside it.
class TovikBridgeClientClickOperations : public TovikBridgeClientReceiptlessInputTest {
protected:
    void SetUp() override { negotiateReceiptless(); }

    // Window 42, owned by process 812 with start identity 9000. The expected JSON in this fixture
    // repeats these numbers, so a change here must be made there too. The two empty members do not
    // appear in the JSON.
    static automation::WindowMutationIdentity window() {
        return automation::WindowMutationIdentity{42, 812, 9000, std::nullopt, std::nullopt};
    }
    // Travels as {"kind":"elementId","value":"e1"}. As a member it outlives the lambdas that use
    // it through the fixture.
    const ClickTarget target = ClickTarget::elementId("e1");
};

TEST_F(TovikBridgeClientClickOperations, EachClickSendsItsOwnRequest) {
    // The test's own process is certain to be alive while the test runs, so the client's lookup
    // can find a generation, and it must be the same one the test reads here.
    const std::int32_t self = static_cast<std::int32_t>(::getpid());
    const auto start = automation::SystemIdentityResolver::processStartIdentity(self);
    ASSERT_TRUE(start);
    // A process id no process holds.
    const std::int32_t gone = 2147483000;
    // Guards the premise of the "process gone" case: if some process held this id, the request
    // would also carry an expectedProcessIdentity and the expected text would be wrong.
    ASSERT_FALSE(automation::SystemIdentityResolver::processStartIdentity(gone));

    struct Case {
        std::string name;
        std::function<void()> call;
        std::string request;
    };
    // The four cases go from no process, to an id without a generation, to an id whose generation
    // is found, to a generation given by the caller. The closing braces follow from that: "}}}"
    // ends the payload, its "_0" wrapper and the outer object, while the live process needs a
    // fourth brace for the identity nested inside.
    const std::vector<Case> cases = {
        {"plain", [&] { client->clickWithOutcome(target, ClickType::single, std::string("s1")); },
         R"({"click":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single","snapshotId":"s1"}}})"},
        {"process gone", [&] { client->clickWithOutcome(target, ClickType::single, std::nullopt, gone); },
         R"({"targetedClick":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single",)"
         R"("targetProcessIdentifier":2147483000}}})"},
        {"live process", [&] { client->clickWithOutcome(target, ClickType::single, std::nullopt, self); },
         R"({"targetedClick":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single",)"
         R"("targetProcessIdentifier":)" + std::to_string(self) + R"(,"expectedProcessIdentity":{"processIdentifier":)" +
             std::to_string(self) + R"(,"processStartIdentity":)" + std::to_string(*start) + "}}}}"},
        {"pinned", [&] {
             // A generation given by the caller is sent as it stands: 812 fills both the target
             // process id and the identity, and 9000 is the start identity.
             client->clickWithOutcome(target, ClickType::double_, std::nullopt,
                                      automation::ApplicationProcessIdentity{812, 9000});
         },
         R"({"targetedClick":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"double",)"
         R"("targetProcessIdentifier":812,"expectedProcessIdentity":{"processIdentifier":812,"processStartIdentity":9000}}}})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectJsonEquals(exchange(okReply(), c.call), c.request);
    }
}

// The policy has three states on the wire: absent, true and false. Without the capability a click
// that states no policy leaves the field out, and one that states a policy is refused. With the
// capability the window click sends true by default, and an explicit false stays false.
TEST_F(TovikBridgeClientClickOperations, TheAccessibilityValuePolicyIsSentOnlyWhereTheHostCanHonourIt) {
    const platform::Rect bounds{{10, 20}, {300, 200}};
    // Used before and after the capability is switched on, so the flag is the only thing that
    // differs between the two requests.
    const auto byWindow = [&] { client->clickWithOutcome(target, ClickType::single, std::nullopt, window(), bounds); };

    auto sent = testing::decodedRequest(exchange(okReply(), byWindow));
    // The payload comes back as a pointer that is null for another request type, hence the fatal
    // check before the fields are read.
    const auto* click = sent.payload<TovikBridgeRequest::TargetedClick>();
    ASSERT_NE(click, nullptr);
    EXPECT_EQ(click->allowsAccessibilityValueDelivery, std::nullopt);
    // The window click is its own operation, pinned to the whole identity and bounds.
    EXPECT_EQ(sent.operation(), TovikBridgeOperation::exactWindowTargetedClick);
    EXPECT_EQ(click->targetWindowID, 42);
    EXPECT_EQ(click->targetProcessIdentifier, 812);
    EXPECT_EQ(click->expectedWindowIdentity, window());
    EXPECT_EQ(click->expectedWindowBounds, bounds);
    // The owner's id and start identity already travel inside the window identity, so the separate
    // process identity stays empty.
    EXPECT_EQ(click->expectedProcessIdentity, std::nullopt);

    // An explicit policy on a host without the capability never leaves the client.
    const auto refused = thrown<DesktopActionFailure>([&] {
        // Called without an exchange, so no reply is scripted and the failure has to come from the
        // client itself.
        client->clickWithOutcome(target, ClickType::single, std::nullopt, automation::ExactWindowClickEvidence{window(), bounds},
                                 false);
    });
    EXPECT_EQ(refused.message(), "This Bridge host cannot honor an explicit accessibility-value click policy.");

    TovikBridgeClientInputCapabilities capable;
    capable.targetedClickAccessibilityValueDeliveryEnabled = true;
    // Set directly on the client after SetUp has negotiated, which leaves the session in place and
    // changes just what the host is taken to support.
    Testing::setInputCapabilities(*client, capable);
    sent = testing::decodedRequest(exchange(okReply(), byWindow));
    EXPECT_EQ(sent.payload<TovikBridgeRequest::TargetedClick>()->allowsAccessibilityValueDelivery, true);
    sent = testing::decodedRequest(exchange(okReply(), [&] {
        client->clickWithOutcome(target, ClickType::single, std::nullopt, automation::ApplicationProcessIdentity{812, 9000},
                                 false);
    }));
    // The caller's false must survive and not be overwritten by the default true that the previous
    // request carried.
    EXPECT_EQ(sent.payload<TovikBridgeRequest::TargetedClick>()->allowsAccessibilityValueDelivery, false);
    EXPECT_EQ(sent.operation(), TovikBridgeOperation::targetedClick);
}

TEST_F(TovikBridgeClientClickOperations, RepliesBecomeResultsOrTheirFailures) {
    // The basic click alone is followed here through success, refusal, plain error and a reply of
    // the wrong family.
    std::optional<automation::UIAutomationActionResult<>> result;
    exchange(okReply(), [&] { result = client->clickWithOutcome(target, ClickType::single, std::nullopt); });
    ASSERT_TRUE(result);
    EXPECT_EQ(result->outcome, std::nullopt);
    EXPECT_EQ(result->targetIdentity, std::nullopt);

    const auto canonical = thrown<DesktopActionFailure>(
        [&] { exchange(refusalReply("host refused"), [&] { client->clickWithOutcome(target, ClickType::single, std::nullopt); }); });
    EXPECT_EQ(canonical.message(), "host refused");
    EXPECT_EQ(canonical.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);

    const auto plain = thrown<TovikBridgeErrorEnvelope>([&] {
        exchange(testing::errorReply(TovikBridgeErrorCode::notFound, "no element"),
                 [&] { client->clickWithOutcome(target, ClickType::single, std::nullopt); });
    });
    EXPECT_EQ(plain.errorCode(), TovikBridgeErrorCode::notFound);
    EXPECT_EQ(plain.message(), "no element");

    // A reply of another family is never taken for a click: the response counts as lost.
    const auto lost = thrown<DesktopActionFailure>([&] {
        // A clickResult sounds like an answer to a click, but this method expects an ok, so even
        // this near match must count as a lost response.
        exchange(encoded(TovikBridgeResponse::clickResult(automation::ClickResult{"button", std::nullopt})),
                 [&] { client->clickWithOutcome(target, ClickType::single, std::nullopt); });
    });
    EXPECT_EQ(lost.outcome().state(), DesktopActionOutcome::State::indeterminate);
}

// The process-targeted click reads the generation in the client's own process: found, it
// travels pinned with the capability's value policy; not found, it travels with the process id
// alone, whatever the host could honour.
TEST_F(TovikBridgeClientClickOperations, AProcessTargetedClickPinsOnlyAGenerationItFinds) {
    // Supplies processes whose generations the test controls: launched() gives an id with a start
    // identity and quit() one without, as the two assertions confirm. It has to stay alive until
    // the last click has been sent.
    InputOperationsSimulatedProcesses processes;
    const std::int32_t live = processes.launched();
    const auto start = InputOperationsSimulatedProcesses::startOf(live);
    ASSERT_TRUE(start);
    const std::int32_t gone = processes.quit();
    ASSERT_FALSE(InputOperationsSimulatedProcesses::startOf(gone));
    // Far above the first simulated id and never launched, so a process that quit and one that
    // never existed are both covered and must give the same kind of request.
    const std::int32_t unknown = platform::process::kFirstSimulatedPid + 9999;

    const std::string clicked = R"("target":{"kind":"elementId","value":"e1"},"clickType":"single",)";
    // The policy text is added after the brace that closes the identity and brings its own leading
    // comma. An empty policy therefore still gives valid JSON.
    const auto pinned = [&](const std::string& policy) {
        return R"({"targetedClick":{"_0":{)" + clicked + R"("targetProcessIdentifier":)" + std::to_string(live) +
               R"(,"expectedProcessIdentity":{"processIdentifier":)" + std::to_string(live) +
               R"(,"processStartIdentity":)" + std::to_string(*start) + "}" + policy + "}}}";
    };
    const auto unpinned = [&](std::int32_t pid) {
        return R"({"targetedClick":{"_0":{)" + clicked + R"("targetProcessIdentifier":)" + std::to_string(pid) + "}}}";
    };
    // The returned lambda outlives this function's parameter, so the id is captured by value.
    const auto click = [&](std::int32_t pid) {
        return [this, pid] { return client->clickWithOutcome(ClickTarget::elementId("e1"), ClickType::single, std::nullopt, pid); };
    };
    // Two capability settings, three process ids and four replies each make 24 exchanges.
    for (const bool capable : {false, true}) {
        SCOPED_TRACE(capable);
        // Wraps the call so that the flags are set at the moment it runs. The helper negotiates
        // first, and flags set before the helper is entered would precede that negotiation. The
        // call is copied because the wrapper outlives the parameter.
        const auto withCapability = [&](std::function<automation::UIAutomationActionResult<>()> call) {
            return [this, capable, call] {
                TovikBridgeClientInputCapabilities flags;
                flags.targetedClickAccessibilityValueDeliveryEnabled = capable;
                Testing::setInputCapabilities(*client, flags);
                return call();
            };
        };
        // The one combination that carries the policy is a live process together with the
        // capability.
        expectReceiptlessReplies(withCapability(click(live)), TovikBridgeOperation::targetedClick,
                                 pinned(capable ? R"(,"allowsAccessibilityValueDelivery":true)" : ""));
        // The expected text is the same in both passes of the loop: without a generation the
        // capability adds nothing to the request.
        expectReceiptlessReplies(withCapability(click(gone)), TovikBridgeOperation::targetedClick, unpinned(gone));
        expectReceiptlessReplies(withCapability(click(unknown)), TovikBridgeOperation::targetedClick, unpinned(unknown));
    }
}

// One row per click overload: what it sends and how its replies come back.
TEST_F(TovikBridgeClientClickOperations, EveryClickOverloadMeetsItsRepliesAlike) {
    const platform::Rect bounds{{10, 20}, {300, 200}};
    const std::string element = R"("target":{"kind":"elementId","value":"e1"},)";
    // Bounds travel as two pairs, origin then size: {{10, 20}, {300, 200}} becomes
    // [[10,20],[300,200]]. The window and process ids appear twice, once as the target and once
    // inside the expected identity.
    const std::string windowFields = R"("targetProcessIdentifier":812,"targetWindowID":42,"expectedWindowIdentity":)"
                                     R"({"windowID":42,"ownerProcessIdentifier":812,"ownerProcessStartIdentity":9000},)"
                                     R"("expectedWindowBounds":[[10,20],[300,200]])";
    // The lambdas and the texts use locals of this test, which is fine because the rows are run
    // before it returns. The first row also covers a target given by coordinates, which travels as
    // x and y in place of a value.
    const std::vector<ReceiptlessReplyRow> rows = {
        {"plain", [&] { return client->clickWithOutcome(ClickTarget::coordinates({3, 4}), ClickType::right, std::nullopt); },
         TovikBridgeOperation::click,
         R"({"click":{"_0":{"target":{"kind":"coordinates","x":3,"y":4},"clickType":"right"}}})"},
        {"generation-pinned",
         [&] {
             return client->clickWithOutcome(target, ClickType::double_, std::string("s1"),
                                             automation::ApplicationProcessIdentity{812, 9000});
         },
         TovikBridgeOperation::targetedClick,
         R"({"targetedClick":{"_0":{)" + element + R"("clickType":"double","snapshotId":"s1",)"
         R"("targetProcessIdentifier":812,"expectedProcessIdentity":{"processIdentifier":812,"processStartIdentity":9000}}}})"},
        {"window identity", [&] { return client->clickWithOutcome(target, ClickType::single, std::nullopt, window(), bounds); },
         TovikBridgeOperation::exactWindowTargetedClick,
         R"({"targetedClick":{"_0":{)" + element + R"("clickType":"single",)" + windowFields + "}}}"},
    };
    expectReceiptlessReplies(rows);
}

} // namespace
} // namespace tovik::bridge

namespace tovik::bridge {
namespace {

// Has no SetUp that negotiates, because one test needs a client that has not yet shaken hands.
// Each test therefore chooses when its session begins.
class TovikBridgeClientHotkeyOperations : public TovikBridgeClientReceiptlessInputTest {
protected:
    static automation::WindowMutationIdentity window() {
        return automation::WindowMutationIdentity{42, 812, 9000, std::nullopt, std::nullopt};
    }
    // The JSON expected by the table test spells these numbers out, so the two must be changed
    // together.
    const platform::Rect bounds{{10, 20}, {300, 200}};
};

TEST_F(TovikBridgeClientHotkeyOperations, EachOverloadPinsTheChordAsTightlyAsItsArguments) {
    negotiateReceiptless();
    // A hold of 0 is still written to the request and not left out as a default.
    expectJsonEquals(exchange(okReply(), [&] { client->hotkeyWithOutcome("cmd+c", 0); }),
                     R"({"hotkey":{"_0":{"keys":"cmd+c","holdDuration":0}}})");
    expectJsonEquals(exchange(okReply(), [&] { client->hotkeyWithOutcome("cmd+c", 50, 2147483000); }),
                     R"({"targetedHotkey":{"_0":{"keys":"cmd+c","holdDuration":50,"targetProcessIdentifier":2147483000}}})");
    const std::int32_t self = static_cast<std::int32_t>(::getpid());
    const auto pinned = testing::decodedRequest(exchange(okReply(), [&] { client->hotkeyWithOutcome("cmd+c", 0, self); }));
    // The same lookup is made on both sides for the test's own process, so the identity sent must
    // equal the one the test reads.
    EXPECT_EQ(pinned.payload<TovikBridgeRequest::TargetedHotkey>()->expectedProcessIdentity,
              (automation::ApplicationProcessIdentity{self, *automation::SystemIdentityResolver::processStartIdentity(self)}));

    // The window overload sends no focused element, claim or preparation, and on a host that
    // attests nothing it still sends: it is not bound to an exact target.
    const auto exact = testing::decodedRequest(
        exchange(okReply(), [&] { client->hotkeyWithOutcome("cmd+v", 0, window(), bounds); }));
    const auto* payload = exact.payload<TovikBridgeRequest::ExactWindowTargetedHotkey>();
    ASSERT_NE(payload, nullptr);
    EXPECT_EQ(payload->expectedWindowIdentity, window());
    EXPECT_EQ(payload->expectedWindowBounds, bounds);
    EXPECT_EQ(payload->expectedFocusedElement, std::nullopt);
    EXPECT_EQ(payload->clipboardClaim, std::nullopt);
    EXPECT_EQ(payload->backgroundPreparation, std::nullopt);
}

TEST_F(TovikBridgeClientHotkeyOperations, AClipboardGuardedPasteNeedsAnAttestingHost) {
    // The last argument is empty: this exact target names a window and its bounds but no focused
    // element.
    const automation::UIAutomationTarget::ExactWindow target(window(), bounds, std::nullopt);
    const auto claim = *automation::GeneralPasteboardWriteClaim::make(7);
    // Before any handshake the core decides: no session can carry it.
    const auto unsent = thrown<DesktopActionFailure>(
        [&] { client->hotkeyWithOutcome("cmd+v", 0, target, claim, std::nullopt); });
    // The wording of the early refusal is left open. It merely has to differ from the method's own
    // text, which shows that another layer refused first; the dispatch state shows that nothing
    // was sent.
    EXPECT_NE(unsent.message(), "clipboard-guarded exact-window paste requires an attested exact-target result.");
    EXPECT_TRUE(unsent.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());

    // After a handshake with a host that attests nothing, the method refuses on its own.
    negotiateReceiptless();
    const auto refused = thrown<DesktopActionFailure>(
        [&] { client->hotkeyWithOutcome("cmd+v", 0, target, claim, std::nullopt); });
    EXPECT_EQ(refused.message(), "clipboard-guarded exact-window paste requires an attested exact-target result.");
    EXPECT_EQ(refused.hint(), "Update the Bridge host to protocol 1.29 before retrying this mutation.");
    // The client makes this decision itself, with no underlying error behind it, so neither a
    // cause nor a standard error code is reported.
    EXPECT_EQ(refused.causeDescription(), std::nullopt);
    EXPECT_EQ(refused.standardErrorCode(), std::nullopt);
    EXPECT_EQ(refused.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
    // The route names the bridge as the path chosen for the action, even though the refusal comes
    // before anything is sent.
    EXPECT_EQ(refused.outcome().route(), DesktopActionOutcome::Route::bridge);
}

// A key naming its snapshot travels only on a session whose host reads the name: without it the
// key is refused before anything is sent (a host that ignored the name would send on the receipt
// alone); with it the name goes with the receipt.
TEST_F(TovikBridgeClientHotkeyOperations, AKeyNamingItsSnapshotGoesOnlyToAHostThatReadsTheName) {
    // The element's process 812 and window 42 agree with window(), so the target is consistent in
    // itself and the refusal below is about the snapshot name.
    const automation::FocusedElementIdentity focused{812, 42, "AXTextField", std::string("Name"), std::nullopt,
                                                     platform::Rect{{20, 30}, {50, 10}}};
    const automation::ExactWindowKeyboardTarget target{window(), bounds, focused};
    negotiateReceiptless();
    // No reply is scripted, so the refusal must come from the client; the dispatch state below
    // confirms that nothing left it.
    const auto refused = thrown<DesktopActionFailure>([&] { client->hotkeyWithOutcome("cmd+a", 0, target, "S1"); });
    EXPECT_EQ(refused.message(), "The selected Bridge session cannot prove a key against the snapshot it names.");
    EXPECT_EQ(refused.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
    EXPECT_TRUE(refused.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());

    // Starts from the client's current capabilities and turns on a single flag, so the rest of the
    // negotiated set stays as it was.
    TovikBridgeClientInputCapabilities flags = client->inputCapabilities();
    flags.snapshotNamedExactWindowHotkeysEnabled = true;
    TovikBridgeClientTesting::setInputCapabilities(*client, flags);
    const auto sent = testing::decodedRequest(
        exchange(okReply(), [&] { client->hotkeyWithOutcome("cmd+a", 0, target, "S1"); }));
    const auto* payload = sent.payload<TovikBridgeRequest::ExactWindowTargetedHotkey>();
    ASSERT_NE(payload, nullptr);
    // The name is an addition and does not replace the focused element, which must still travel
    // beside it.
    EXPECT_EQ(payload->snapshotId, "S1");
    EXPECT_EQ(payload->expectedFocusedElement, focused);
    EXPECT_EQ(payload->clipboardClaim, std::nullopt);
}

// One row per hotkey overload not bound to an exact target: the window-identity form sends no
// focused element, the keyboard-target form sends its own, and the process form pins only a
// generation the client's own process finds.
TEST_F(TovikBridgeClientHotkeyOperations, EveryUnguardedOverloadSendsItsPinAndMeetsItsRepliesAlike) {
    // Must outlive the rows, since the live and quit processes are looked up again each time a
    // row's call runs.
    InputOperationsSimulatedProcesses processes;
    const std::int32_t live = processes.launched();
    const auto start = InputOperationsSimulatedProcesses::startOf(live);
    ASSERT_TRUE(start);
    const std::int32_t gone = processes.quit();
    const automation::FocusedElementIdentity focused{812, 42, "AXTextField", std::string("Name"), std::nullopt,
                                                     platform::Rect{{20, 30}, {50, 10}}};
    // Left without its closing brace on purpose of reuse: the window row closes it with "}}}",
    // while the keyboard row first appends the focused element and then needs four braces, the
    // first of them for that element.
    const std::string exactFields = R"({"keys":"cmd+v","holdDuration":0,"expectedWindowIdentity":)"
                                    R"({"windowID":42,"ownerProcessIdentifier":812,"ownerProcessStartIdentity":9000},)"
                                    R"("expectedWindowBounds":[[10,20],[300,200]])";
    // The two process rows differ only in whether a generation is found, and the generation row
    // shows the identity sent as given. Empty members of the focused element are absent from the
    // expected text.
    const std::vector<ReceiptlessReplyRow> rows = {
        {"untargeted", [&] { return client->hotkeyWithOutcome("cmd+c", 0); }, TovikBridgeOperation::hotkey,
         R"({"hotkey":{"_0":{"keys":"cmd+c","holdDuration":0}}})"},
        {"process that quit", [&] { return client->hotkeyWithOutcome("cmd+c", 50, gone); },
         TovikBridgeOperation::targetedHotkey,
         R"({"targetedHotkey":{"_0":{"keys":"cmd+c","holdDuration":50,"targetProcessIdentifier":)" + std::to_string(gone) +
             "}}}"},
        {"live process", [&] { return client->hotkeyWithOutcome("cmd+c", 50, live); }, TovikBridgeOperation::targetedHotkey,
         R"({"targetedHotkey":{"_0":{"keys":"cmd+c","holdDuration":50,"targetProcessIdentifier":)" + std::to_string(live) +
             R"(,"expectedProcessIdentity":{"processIdentifier":)" + std::to_string(live) + R"(,"processStartIdentity":)" +
             std::to_string(*start) + "}}}}"},
        {"process generation",
         [&] { return client->hotkeyWithOutcome("cmd+c", 0, automation::ApplicationProcessIdentity{812, 9000}); },
         TovikBridgeOperation::targetedHotkey,
         R"({"targetedHotkey":{"_0":{"keys":"cmd+c","holdDuration":0,"targetProcessIdentifier":812,)"
         R"("expectedProcessIdentity":{"processIdentifier":812,"processStartIdentity":9000}}}})"},
        {"window identity", [&] { return client->hotkeyWithOutcome("cmd+v", 0, window(), bounds); },
         TovikBridgeOperation::exactWindowTargetedHotkey, R"({"exactWindowTargetedHotkey":{"_0":)" + exactFields + "}}}"},
        {"keyboard target",
         [&] { return client->hotkeyWithOutcome("cmd+v", 0, automation::ExactWindowKeyboardTarget{window(), bounds, focused}); },
         TovikBridgeOperation::exactWindowTargetedHotkey,
         R"({"exactWindowTargetedHotkey":{"_0":)" + exactFields +
             R"(,"expectedFocusedElement":{"processIdentifier":812,"windowID":42,"role":"AXTextField","title":"Name",)"
             R"("frame":[[20,30],[50,10]]}}}})"},
    };
    // Six rows with four replies each, so every overload in the table is also checked for
    // refusals, plain errors and lost responses.
    expectReceiptlessReplies(rows);
}

} // namespace
} // namespace tovik::bridge

namespace tovik::bridge {
namespace {

class TovikBridgeClientScrollOperations : public TovikBridgeClientReceiptlessInputTest {
protected:
    void SetUp() override { negotiateReceiptless(); }

    // Builds the scrolls used in this fixture. A foreground scroll carries no window, while a
    // background one is tied to window 42 and so needs an exact-target result. Passing both a
    // point and an element makes a selector that is refused.
    static automation::ScrollRequest scroll(bool foreground, std::optional<platform::Point> point = std::nullopt,
                                            std::optional<std::string> element = std::nullopt) {
        const automation::UIAutomationTarget::ExactWindow window(
            automation::WindowMutationIdentity{42, 812, 9000, std::nullopt, std::nullopt}, platform::Rect{{0, 0}, {100, 100}},
            std::nullopt);
        // The explicit optional gives both branches of the conditional a common type, which a bare
        // window beside nullopt would not have. The direction, the amount 3 and the delay 0
        // reappear in the JSON expected by the last scroll test.
        return automation::ScrollRequest(ScrollDirection::down, 3, std::move(element), point, false, 0, std::nullopt,
                                         foreground ? std::nullopt : std::optional(window), foreground);
    }
};

TEST_F(TovikBridgeClientScrollOperations, OnlyTheForegroundScrollTravelsToAHostThatAttestsNothing) {
    std::optional<automation::UIAutomationActionResult<>> result;
    const auto sent = exchange(okReply(), [&] { result = client->scrollWithOutcome(scroll(true)); });
    EXPECT_EQ(testing::decodedRequest(sent).operation(), TovikBridgeOperation::scroll);
    // Not bound to an exact target: a success without one is returned as it is.
    ASSERT_TRUE(result);
    EXPECT_EQ(result->targetIdentity, std::nullopt);

    // No host listens for these: the gate refuses before any connection.
    const auto background = thrown<DesktopActionFailure>([&] { client->scrollWithOutcome(scroll(false)); });
    EXPECT_EQ(background.message(), "scroll requires an attested exact-target result.");
    EXPECT_EQ(background.hint(), "Update the Bridge host to protocol 1.29 before retrying this mutation.");
    // This request carries a window identity and bounds of its own, so it meets the same gate as
    // the background scroll, with its own label in the message.
    const automation::ForegroundModifierClickRequest modifierClick{
        platform::Point{5, 5}, ClickType::single, {}, "s1",
        automation::WindowMutationIdentity{42, 812, 9000, std::nullopt, std::nullopt}, platform::Rect{{0, 0}, {100, 100}}};
    const auto modifier = thrown<DesktopActionFailure>([&] { client->foregroundModifierClickWithOutcome(modifierClick); });
    EXPECT_EQ(modifier.message(), "foreground modifier-click requires an attested exact-target result.");
    EXPECT_EQ(modifier.outcome().refusalReason(), DesktopActionOutcome::RefusalReason::runtimeIncompatible);
}

TEST_F(TovikBridgeClientScrollOperations, AnInvalidPointSelectorFailsBeforeTheGate) {
    // The scroll is a background one, so the gate would refuse it as well. A message other than
    // the gate's shows that the point and element given together were rejected first.
    const auto invalid = thrown<DesktopActionFailure>(
        [&] { client->scrollWithOutcome(scroll(false, platform::Point{1, 2}, std::string("e1"))); });
    EXPECT_NE(invalid.message(), "scroll requires an attested exact-target result.");
    EXPECT_TRUE(invalid.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
}

// Not bound to an exact target: the foreground scroll returns a success without a target.
TEST_F(TovikBridgeClientScrollOperations, TheForegroundScrollMeetsItsRepliesAsAnUnpinnedMethod) {
    // With no window, point or element given, the request holds just the direction, amount,
    // smoothness, delay and foreground flag.
    expectReceiptlessReplies([&] { return client->scrollWithOutcome(scroll(true)); }, TovikBridgeOperation::scroll,
                             R"({"scroll":{"_0":{"request":{"direction":"down","amount":3,"smooth":false,"delay":0,)"
                             R"("foreground":true}}}})");
}

} // namespace
} // namespace tovik::bridge

namespace tovik::bridge {
namespace {

// Uses the scripted base without the receiptless helper, since none of these mutations can succeed
// on a host that attests nothing. There is no SetUp, because the test begins before the handshake.
class TovikBridgeClientElementOperations : public testing::ScriptedOperationsTest {};

TEST_F(TovikBridgeClientElementOperations, ElementMutationsRefuseAHostThatCannotAttestTheirTarget) {
    // The label serves both as the trace and as the start of the expected refusal text. The same
    // list runs before and after negotiation, so the session state is all that changes between the
    // two loops.
    const std::vector<std::pair<std::function<void()>, std::string>> methods = {
        {[&] { client->setValueWithOutcome("e1", automation::UIElementValue::string("x"), std::string("s1")); }, "setValue"},
        {[&] { client->performActionWithOutcome("e1", "AXPress", std::string("s1")); }, "performAction"},
        {[&] {
             client->selectText("e1", automation::TextSelectionRequest{"word", std::nullopt, std::nullopt},
                                std::string("s1"));
         },
         "selectText"},
    };
    // Before any handshake the core refuses: no session can carry them. No host listens.
    for (const auto& [call, label] : methods) {
        SCOPED_TRACE(label);
        const auto unsent = thrown<DesktopActionFailure>(call);
        EXPECT_TRUE(unsent.outcome().dispatchState().is<DesktopActionOutcome::DispatchState::None>());
        // Not being the method's own text tells this early refusal apart from the one expected
        // after negotiation.
        EXPECT_NE(unsent.message(), label + " requires an attested exact-target result.");
    }
    // From here on a session exists, so the refusal must come from the methods' own check for an
    // attested target, with its label and update hint.
    negotiateReceiptless();
    for (const auto& [call, label] : methods) {
        SCOPED_TRACE(label);
        // Again called without an exchange: the request must be refused before a host is needed.
        const auto refused = thrown<DesktopActionFailure>(call);
        EXPECT_EQ(refused.message(), label + " requires an attested exact-target result.");
        EXPECT_EQ(refused.hint(), "Update the Bridge host to protocol 1.29 before retrying this mutation.");
    }
}

} // namespace
} // namespace tovik::bridge
