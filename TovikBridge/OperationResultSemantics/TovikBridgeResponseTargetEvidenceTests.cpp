/*
 * Tests which responses give evidence about an operation's target and under which request plans,
 * and what is read from browser connection receipts, requested channels and action outcomes.
 * Responses are built directly or decoded from sample JSON, put into projected or attested
 * wrappers where needed, and then asked for their evidence under a plan looked up by request name.
 * Plans are cached together with the requests they refer to. Many checks come in pairs, one where
 * the response must speak and one where it must stay silent, so that a rule which is too lax fails
 * as well as one that is too strict.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeOperationReceiptSemantics.hpp"
#include "TovikBridge/OperationResultSemantics/TovikBridgeRequestPlan.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
namespace ResultSemantics = TovikBridgeOperationResultSemantics;
using Response = TovikBridgeResponse;
using Evidence = automation::DesktopTargetIdentity::Evidence;
using Outcome = DesktopActionOutcome;


Response decode(const std::string& text) { return json::decode<Response>(text, bridge); }
// Decodes the shared sample payload of the named case; a name without a payload throws at the
// lookup.
Response evidenceSample(const std::string& name) {
    return decode("{\"" + name + "\":{\"_0\":" + testing::responsePayloads().at(name) + "}}");
}
std::string evidenceText(const Response& response) { return json::encode(response, bridge); }
// The inner response is encoded and set into the wrapper's text, so it passes through JSON once
// more before it is tested. The outcome is given as JSON text, not as a value.
Response projected(const Response& inner, const std::string& outcome) {
    return decode(R"({"projectedAction":{"_0":{"response":)" + evidenceText(inner) + R"(,"outcome":)" + outcome + "}}}");
}
// The receipt is the shared sample and is not made for the inner response, so these tests depend
// only on the wrapper being opened.
Response attested(const Response& inner) {
    return decode(R"({"attestedOperation":{"_0":{"response":)" + evidenceText(inner) +
                  R"(,"receipt":)" + testing::receiptJson() + "}}}");
}

TovikBridgeRequest evidenceRequest(const std::string& name) {
    const auto& payloads = testing::requestPayloads();
    const auto found = payloads.find(name);
    // A request without a sample payload is written as a case with an empty body: a name x gives
    // {"x":{}}, while one with a payload gives {"x":{"_0":...}}.
    const std::string body = found == payloads.end() ? "{\"" + name + "\":{}}"
                                                     : "{\"" + name + "\":{\"_0\":" + found->second + "}}";
    return json::decode<TovikBridgeRequest>(body, bridge);
}

// A plan refers to its request, so the requests live as long as the test binary.
const TovikBridgeRequestPlan& evidencePlan(const std::string& name) {
    // A std::map never moves its entries when others are added, so the requests keep their
    // addresses and the plan references already handed out stay valid.
    static std::map<std::string, std::pair<TovikBridgeRequest, std::optional<TovikBridgeRequestPlan>>> plans;
    auto found = plans.find(name);
    if (found == plans.end()) {
        // The request goes into the map first, with an empty slot for the plan. A plan made from a
        // request outside the map would refer to an object that is soon gone.
        found = plans.emplace(name, std::pair{evidenceRequest(name), std::nullopt}).first;
        // The plan is built from the stored request, not from the temporary one, and stays in the
        // same entry so that the two live equally long.
        found->second.second.emplace(
            ResultSemantics::requestPlan(found->second.first, TovikBridgeRequestPlan::Vocabulary::current));
    }
    return *found->second.second;
}

// Each call decodes the same sample, so a test can use it both as input and in the expected
// evidence.
automation::WindowMutationIdentity evidenceWindowIdentity() {
    return json::decode<automation::WindowMutationIdentity>(testing::windowIdentityJson(), bridge);
}

// The receipt names process 900 with start identity 77, and optionally a window. These are the
// numbers expected back as evidence.
DesktopActionFailure failureWithReceipt(std::optional<std::int64_t> windowID) {
    const Outcome dispatched = Outcome::dispatchedUnverified(
        Outcome::Route::bridge, {Outcome::Delivery::Mechanism::accessibilityAction, Outcome::Delivery::Mode::background},
        Outcome::DispatchedUnverifiedEvidence::deliveryAccepted, std::nullopt);
    // The result of make is dereferenced unchecked, so the outcome and receipt given here must be
    // a combination that it accepts.
    return *DesktopActionFailure::make(dispatched, "m", std::nullopt, std::nullopt, std::nullopt,
                                       DesktopActionTargetReceipt{900, 77, windowID}, std::nullopt, std::nullopt);
}

// The envelope is made from the failure, which is how the failure's target receipt gets into an
// error response.
Response errorWithReceipt(std::optional<std::int64_t> windowID) {
    return Response::error(TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, failureWithReceipt(windowID)));
}

TEST(TovikBridgeResponseTargetEvidence, AnErrorWithATargetReceiptSpeaksWhateverTheSource) {
    // The receipt knows the window by its number only, so window 7 appears as an identifier while
    // the window identity and the bounds stay empty.
    const Evidence expected(900, automation::ApplicationProcessIdentity{900, 77}, 7, std::nullopt, std::nullopt,
                            std::nullopt);
    // Plans whose sources are none, window, application, capture and browser connection.
    for (const std::string name : {"listApplications", "getFocusedWindow", "findApplication", "captureScreen",
                                   "browserConnect"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(errorWithReceipt(7).operationTargetEvidence(evidencePlan(name)), std::vector{expected});
        // The sample error gives nothing under the same plans. The evidence above therefore comes
        // from the receipt and not from the plan.
        EXPECT_TRUE(evidenceSample("error").operationTargetEvidence(evidencePlan(name)).empty());
    }
    const Evidence processOnly(900, automation::ApplicationProcessIdentity{900, 77}, std::nullopt, std::nullopt,
                               std::nullopt, std::nullopt);
    // A receipt without a window still proves the process generation, so one entry with no window
    // fields is expected and not an empty list.
    EXPECT_EQ(errorWithReceipt(std::nullopt).operationTargetEvidence(evidencePlan("listApplications")),
              std::vector{processOnly});
    // Wrappers answer for the response they carry.
    EXPECT_EQ(projected(errorWithReceipt(7), testing::projectionJson()).operationTargetEvidence(evidencePlan("listApplications")),
              std::vector{expected});
    EXPECT_EQ(attested(errorWithReceipt(7)).operationTargetEvidence(evidencePlan("listApplications")), std::vector{expected});
}

TEST(TovikBridgeResponseTargetEvidence, AWindowSpeaksOnlyWhenItsStateNeedNotBeProvenAfterwards) {
    automation::ServiceWindowInfo window =
        json::decode<automation::ServiceWindowInfo>(testing::responsePayloads().at("window"), bridge);
    // The identity is set on the decoded sample so that the evidence can name the window's owner
    // and start identity and not only its number.
    window.mutationIdentity = evidenceWindowIdentity();
    const Response response = Response::window(window);
    // These assertions fix what the comparison rests on. The moveWindow plan does have the window
    // source, so its empty result below can only come from the policy on the state after the
    // mutation.
    ASSERT_EQ(evidencePlan("moveWindow").target().responseEvidenceSource, ResultSemantics::ResponseTargetEvidenceSource::window);
    ASSERT_EQ(evidencePlan("moveWindow").descriptor().windowResponseProof,
              ResultSemantics::WindowResponseProofPolicy::postMutationState);
    ASSERT_EQ(evidencePlan("getFocusedWindow").descriptor().windowResponseProof, ResultSemantics::WindowResponseProofPolicy::none);
    // The process parts come from the mutation identity, while the window number and bounds come
    // from the window itself.
    const Evidence expected(412, evidenceWindowIdentity().processIdentity(), window.windowID, evidenceWindowIdentity(), window.bounds,
                            std::nullopt);
    EXPECT_EQ(response.operationTargetEvidence(evidencePlan("getFocusedWindow")), std::vector{expected});
    EXPECT_TRUE(response.operationTargetEvidence(evidencePlan("moveWindow")).empty());
    // Here it is the source that fails to fit, as this plan looks for an application and not a
    // window.
    EXPECT_TRUE(response.operationTargetEvidence(evidencePlan("findApplication")).empty());
    // A response without a window must give an empty list even under the plan that accepts
    // windows.
    EXPECT_TRUE(Response::window(std::nullopt).operationTargetEvidence(evidencePlan("getFocusedWindow")).empty());
    EXPECT_EQ(attested(response).operationTargetEvidence(evidencePlan("getFocusedWindow")), std::vector{expected});
}

TEST(TovikBridgeResponseTargetEvidence, EachSuccessCaseSpeaksUnderItsOwnSourceOnly) {
    const Response application = evidenceSample("application");
    // The start identity is the largest unsigned 64-bit number, 18446744073709551615. A
    // floating-point double cannot hold it exactly, so a loss of precision on the way from JSON to
    // evidence would show here.
    const Evidence applicationEvidence(412, automation::ApplicationProcessIdentity{412, 18446744073709551615ULL},
                                       std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(application.operationTargetEvidence(evidencePlan("findApplication")), std::vector{applicationEvidence});
    EXPECT_TRUE(application.operationTargetEvidence(evidencePlan("getFocusedWindow")).empty());

    const Response termination = evidenceSample("exactWindowHeldPointerTermination");
    // The reference points into the response declared just above, which has to outlive it. Taking
    // the expected parts from there tests how the fields are mapped, not the sample's values.
    const auto& receipt = termination.as<Response::ExactWindowHeldPointerTermination>()->value->receipt;
    const Evidence terminationEvidence(receipt.windowIdentity.ownerProcessIdentifier,
                                       receipt.windowIdentity.processIdentity(), receipt.windowIdentity.windowID,
                                       receipt.windowIdentity, receipt.windowBounds, std::nullopt);
    EXPECT_EQ(termination.operationTargetEvidence(evidencePlan("releaseExactWindowHeldPointer")),
              std::vector{terminationEvidence});
    // An absent termination is a valid response and gives no evidence even under the matching
    // plan.
    EXPECT_TRUE(Response::exactWindowHeldPointerTermination(std::nullopt)
                    .operationTargetEvidence(evidencePlan("releaseExactWindowHeldPointer"))
                    .empty());

    const Response prepared = evidenceSample("preparedDialogAction");
    const auto& target = prepared.as<Response::PreparedDialogAction>()->value.target;
    // The evidence has to equal what the target's own identity gives, so the expectation is built
    // from the target and not spelled out field by field.
    EXPECT_EQ(prepared.operationTargetEvidence(evidencePlan("prepareDialogAction")),
              std::vector{Evidence(automation::DesktopTargetIdentity(target))});
    EXPECT_TRUE(prepared.operationTargetEvidence(evidencePlan("findApplication")).empty());

    // An agent run names the process generation it launched, and only for its own operation.
    const Response traced = evidenceSample("agentExecutionTrace");
    const auto& agent = traced.as<Response::AgentExecutionTrace>()->value.process.processIdentity;
    // The start identity is expected together with the process identifier, and all window fields
    // stay empty because an agent run names no window.
    EXPECT_EQ(traced.operationTargetEvidence(evidencePlan("agentExecutionTrace")),
              std::vector{Evidence(agent.processIdentifier,
                                   automation::ApplicationProcessIdentity{agent.processIdentifier,
                                                                          agent.processStartIdentity},
                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt)});
    EXPECT_TRUE(traced.operationTargetEvidence(evidencePlan("browserExecute")).empty());

    // A browser record speaks only under its own operation, and an agent trace says nothing
    // under a browser one.
    const auto browserStatusEvidence =
        evidenceSample("browserStatus").operationTargetEvidence(evidencePlan("browserConnect"));
    // The size is asserted first, since front on an empty vector is undefined behavior.
    ASSERT_EQ(browserStatusEvidence.size(), 1u);
    EXPECT_EQ(browserStatusEvidence.front().processIdentifier, 812);
    // The row of browserToolResponse with browserExecute pairs a case with its own operation. Its
    // list is empty because the sample's connection receipt does not yield evidence, not because
    // of a mismatch. In the other rows case and operation do not belong together.
    for (const auto& [name, operation] :
         std::vector<std::pair<std::string, std::string>>{{"browserStatus", "browserExecute"},
                                                          {"browserStatus", "agentExecutionTrace"},
                                                          {"browserToolResponse", "browserConnect"},
                                                          {"browserToolResponse", "browserExecute"},
                                                          {"agentExecutionTrace", "browserConnect"}}) {
        SCOPED_TRACE(name + " " + operation);
        EXPECT_TRUE(evidenceSample(name).operationTargetEvidence(evidencePlan(operation)).empty());
    }
    EXPECT_TRUE(Response::ok().operationTargetEvidence(evidencePlan("getFocusedWindow")).empty());
}

// A connection receipt naming one local Chrome generation and its endpoint.
const std::string browserProcessReceiptJson =
    R"({"channel":"stable","processIdentifier":4100,"processStartIdentity":1734489000000000,)"
    R"("processStartIdentityDecimal":"1734489000000000","bundleIdentifier":"com.google.Chrome",)"
    R"("browserURL":"http://127.0.0.1:9222","webSocketDebuggerURL":"ws://127.0.0.1:9222/devtools/browser/b1",)"
    R"("devToolsBrowserID":"b1"})";

// Takes the receipt as raw JSON, which lets a test pass receipts that are incomplete or contradict
// themselves.
Response browserStatusWithReceipt(const std::string& receipt) {
    return decode(
        R"({"browserStatus":{"_0":{"isConnected":true,"toolCount":1,"detectedBrowsers":[],"connectionReceipt":)" +
        receipt + "}}}");
}

TEST(TovikBridgeResponseTargetEvidence, BrowserRecordsNameTheirConnectionChannelAndProcess) {
    // One receipt text goes into both a status and a tool response, so every lookup below can be
    // compared with a single decoded receipt.
    const Response status = browserStatusWithReceipt(browserProcessReceiptJson);
    const Response tool =
        decode(R"({"browserToolResponse":{"_0":{"content":[],"isError":false,"connectionReceipt":)" +
               browserProcessReceiptJson + "}}}");
    const auto receipt = json::decode<TovikBridgeBrowserConnectionReceipt>(browserProcessReceiptJson, bridge);
    // The last row nests two wrappers, attested outside and projected inside, so the lookup has to
    // descend twice before it reaches the tool response.
    for (const auto& [label, response] : std::vector<std::pair<std::string, Response>>{
             {"status", status},
             {"tool response", tool},
             {"projected status", projected(status, testing::projectionJson())},
             {"attested tool response", attested(tool)},
             {"attested projected tool response", attested(projected(tool, testing::projectionJson()))}}) {
        SCOPED_TRACE(label);
        EXPECT_EQ(response.browserExecutionConnectionReceipt(), receipt);
    }
    // This error does carry a target receipt, but that is a different kind of receipt and must not
    // be taken for a browser connection.
    EXPECT_EQ(errorWithReceipt(7).browserExecutionConnectionReceipt(), std::nullopt);
    EXPECT_EQ(Response::ok().browserExecutionConnectionReceipt(), std::nullopt);

    // The evidence is the process generation, and only when the receipt spells it whole.
    const Evidence generation(4100, automation::ApplicationProcessIdentity{4100, 1734489000000000ULL},
                              std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    // Replaces one field of the whole receipt. The value is itself JSON text, so a string needs
    // its own quotes inside the raw literal, and null stands for a field without a value.
    const auto withField = [](const std::string& key, const std::string& value) {
        json::Value tree = json::parse(browserProcessReceiptJson);
        tree.set(key, json::parse(value));
        return json::write(tree, bridge);
    };
    // Apart from the first and last rows, each one spoils a single field, so a failing row points
    // to one condition. The last row has an endpoint but no process at all.
    const struct {
        const char* name;
        std::string receipt;
        bool evidence;
    } rows[] = {
        {"the whole generation", browserProcessReceiptJson, true},
        {"process id 0", withField("processIdentifier", "0"), false},
        {"negative process id", withField("processIdentifier", "-3"), false},
        {"start identity 0", withField("processStartIdentity", "0"), false},
        {"decimal with a leading zero", withField("processStartIdentityDecimal", R"("01734489000000000")"),
         false},
        {"decimal that differs", withField("processStartIdentityDecimal", R"("1734489000000001")"), false},
        {"no decimal", withField("processStartIdentityDecimal", "null"), false},
        {"an endpoint only", R"({"browserURL":"http://127.0.0.1:9222"})", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto found =
            browserStatusWithReceipt(row.receipt).operationTargetEvidence(evidencePlan("browserConnect"));
        // A spoiled receipt gives an empty list and not partial evidence; for instance, process
        // 4100 is not reported alone when its decimal text is missing.
        EXPECT_EQ(found, row.evidence ? std::vector{generation} : std::vector<Evidence>{});
    }
    // This is the same operation that gave nothing for the sample tool response earlier; with a
    // whole receipt it speaks.
    EXPECT_EQ(tool.operationTargetEvidence(evidencePlan("browserExecute")), std::vector{generation});
    EXPECT_EQ(
        projected(status, testing::projectionJson()).operationTargetEvidence(evidencePlan("browserConnect")),
        std::vector{generation});

    // Each row holds a label, the request as JSON and the channel expected from it. The projected
    // request must be looked into, and a request without a channel or unrelated to the browser
    // gives no value.
    const std::vector<std::pair<std::string, std::pair<std::string, std::optional<std::string>>>> requests = {
        {"status", {R"({"browserStatus":{"_0":{"channel":"stable"}}})", "stable"}},
        {"connect", {R"({"browserConnect":{"_0":{"channel":"beta","requestsHandoff":true}}})", "beta"}},
        {"execute", {R"({"browserExecute":{"_0":{"toolName":"t","arguments":{},"channel":"dev"}}})", "dev"}},
        {"projected execute",
         {R"({"projectedAction":{"_0":{"request":{"browserExecute":{"_0":{"toolName":"t","arguments":{},"channel":"dev"}}}}}})",
          "dev"}},
        {"status without a channel", {R"({"browserStatus":{"_0":{}}})", std::nullopt}},
        {"not a browser request", {R"({"listApplications":{}})", std::nullopt}},
    };
    for (const auto& [label, request] : requests) {
        SCOPED_TRACE(label);
        EXPECT_EQ(json::decode<TovikBridgeRequest>(request.first, bridge).browserRequestedChannel(),
                  request.second);
    }
}

TEST(TovikBridgeOperationReceiptSemantics, OutcomeAndEnvelopeAreReadAtTheirOwnLevel) {
    namespace Receipt = TovikBridgeOperationReceiptSemantics;
    const Response error = errorWithReceipt(7);
    const auto errorOutcome = error.as<Response::Error>()->value.actionOutcome();
    // The outcome has to be present here, as two empty values would make the next comparison pass
    // without showing anything.
    ASSERT_TRUE(errorOutcome);
    EXPECT_EQ(Receipt::outcome(error), errorOutcome);
    EXPECT_EQ(Receipt::errorEnvelope(error)->message(), "m");

    // A projection reports its own outcome, not the one of the error it carries, but the
    // envelope is the inner one.
    const Response wrapped = projected(error, testing::projectionJson());
    // Decoded from the same text that went into the wrapper, so it is exactly the outcome the
    // wrapper should report.
    const auto projection = json::decode<Outcome::Projection>(testing::projectionJson(), bridge);
    EXPECT_EQ(Receipt::outcome(wrapped), projection);
    // Shows that the two outcomes really differ, so the check before it could not have passed by
    // reading the inner error.
    EXPECT_NE(Receipt::outcome(wrapped), errorOutcome);
    // The envelope is read through the wrapper with its target receipt intact: process 900, start
    // identity 77, window 7.
    EXPECT_EQ(Receipt::errorEnvelope(wrapped)->actionTargetReceipt(), (DesktopActionTargetReceipt{900, 77, 7}));

    // A projection may lack an outcome, and the lookup then reports none. Its inner response is a
    // plain ok, so there is no envelope either.
    const Response withoutOutcome = decode(R"({"projectedAction":{"_0":{"response":{"ok":{}}}}})");
    EXPECT_EQ(Receipt::outcome(withoutOutcome), std::nullopt);
    EXPECT_EQ(Receipt::errorEnvelope(withoutOutcome), std::nullopt);
    // An attested response is not looked into.
    EXPECT_EQ(Receipt::outcome(attested(error)), std::nullopt);
    // This differs from operationTargetEvidence, which does open an attested response; code that
    // wants the inner envelope has to unwrap it first.
    EXPECT_EQ(Receipt::errorEnvelope(attested(error)), std::nullopt);
    EXPECT_EQ(Receipt::outcome(Response::ok()), std::nullopt);
}

} // namespace
} // namespace tovik::bridge
