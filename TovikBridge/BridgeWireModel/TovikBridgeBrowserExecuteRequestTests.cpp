/*
 * Checks how a browser execute request is classified, coded as JSON and bound to a receipt, and
 * how the preflight, tool response and execution result around it behave. Tables of rows drive the
 * classification and canonical-form tests, and SCOPED_TRACE names the row so that a failure points
 * at its case. JSON checks go through the `bridge` coding settings; the others compare values in
 * memory. Two small builders supply calls and receipts, and the tests tell one receipt from
 * another by its channel alone.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserExecuteRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserExecutionResult.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using Semantics = BrowserToolActionSemantics;
using BrowserArgumentValue = TovikBridgeJSONValue;

// Arguments default to empty, so a call built from a name alone equals the one a single-tool
// request with `{}` resolves to.
TovikBridgeBrowserToolCall browserCall(std::string name, TovikBridgeBrowserToolArguments arguments = {}) {
    return TovikBridgeBrowserToolCall{std::move(name), std::move(arguments)};
}

// Everything but the channel is fixed: two default receipts compare equal, while a "beta" one
// differs, which lets a test see whose receipt was kept.
TovikBridgeBrowserConnectionReceipt executeTestReceipt(std::string channel = "stable") {
    return TovikBridgeBrowserConnectionReceipt(
        std::move(channel), std::nullopt, std::nullopt, std::nullopt, "http://127.0.0.1:9222",
        "ws://127.0.0.1:9222/devtools/browser/b", "b", "Chrome/131", "1.3");
}

// A batch is mutating as soon as one of its calls is, and the count covers just those calls. The
// empty batch breaks the link between the two: it is mutating with a count of 0, so a zero count
// must not be read as read-only.
TEST(TovikBridgeBrowserExecuteRequest, ClassifiesItsCallsAndCountsTheOnesThatMayMutate) {
    using Args = TovikBridgeBrowserToolArguments;
    // A name the classifier does not know, such as "summon_dragon", counts as mutating. The two
    // tools judged by an argument lean opposite ways: select_page mutates on a boolean true, while
    // performance_start_trace is read-only on a boolean false. The value's type matters as well,
    // so the text "true" leaves select_page read-only and the integer 0 leaves the trace mutating.
    const struct {
        const char* name;
        TovikBridgeBrowserExecuteRequest request;
        Semantics semantics;
        // Calls that may mutate, not all calls: snapshot, click and wait give 1, for the click.
        std::int64_t mutations;
    } rows[] = {
        {"list_pages", TovikBridgeBrowserExecuteRequest("list_pages", {}), Semantics::readOnly, 0},
        {"click", TovikBridgeBrowserExecuteRequest("click", {}), Semantics::mutating, 1},
        {"unknown tool", TovikBridgeBrowserExecuteRequest("summon_dragon", {}), Semantics::mutating, 1},
        {"empty batch", TovikBridgeBrowserExecuteRequest(std::vector<TovikBridgeBrowserToolCall>{}),
         Semantics::mutating, 0},
        {"snapshot, click, wait",
         TovikBridgeBrowserExecuteRequest(
             std::vector{browserCall("take_snapshot"), browserCall("click"), browserCall("wait_for")}),
         Semantics::mutating, 1},
        {"two reads",
         TovikBridgeBrowserExecuteRequest(
             std::vector{browserCall("take_snapshot"), browserCall("list_pages")}),
         Semantics::readOnly, 0},
        {"select_page to front",
         TovikBridgeBrowserExecuteRequest("select_page",
                                          Args{{"bringToFront", BrowserArgumentValue::bool_(true)}}),
         Semantics::mutating, 1},
        {"select_page with the text true",
         TovikBridgeBrowserExecuteRequest("select_page",
                                          Args{{"bringToFront", BrowserArgumentValue::string("true")}}),
         Semantics::readOnly, 0},
        {"select_page without the argument", TovikBridgeBrowserExecuteRequest("select_page", {}),
         Semantics::readOnly, 0},
        {"trace without reload",
         TovikBridgeBrowserExecuteRequest("performance_start_trace",
                                          Args{{"reload", BrowserArgumentValue::bool_(false)}}),
         Semantics::readOnly, 0},
        {"trace with reload missing", TovikBridgeBrowserExecuteRequest("performance_start_trace", {}),
         Semantics::mutating, 1},
        {"trace with reload 0",
         TovikBridgeBrowserExecuteRequest("performance_start_trace",
                                          Args{{"reload", BrowserArgumentValue::int_(0)}}),
         Semantics::mutating, 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.request.actionSemantics(), row.semantics);
        // Derived from the expected semantics instead of a column of its own, so the two getters
        // are held to the same answer.
        EXPECT_EQ(row.request.isReadOnly(), row.semantics == Semantics::readOnly);
        EXPECT_EQ(row.request.mutationCallCount(), row.mutations);
    }
    // Without a batch, the request's own tool name and arguments become a list of one call, so
    // callers can loop over resolvedCalls() in both forms.
    EXPECT_EQ(TovikBridgeBrowserExecuteRequest("list_pages", {}).resolvedCalls(),
              std::vector{browserCall("list_pages")});
}

TEST(TovikBridgeBrowserExecuteRequest, AnEmptyBatchIsWrittenAsOneWithTheEmptyToolAndNoCalls) {
    // Spelling out the vector type selects the batch constructor even though there are no calls to
    // deduce it from.
    const TovikBridgeBrowserExecuteRequest empty(std::vector<TovikBridgeBrowserToolCall>{});
    EXPECT_EQ(empty.toolName(), "");
    EXPECT_TRUE(empty.arguments().empty());
    EXPECT_TRUE(empty.resolvedCalls().empty());
    // The empty `calls` array is written, not dropped. Without it the JSON would read as a single
    // call of the tool named "" instead of a batch that runs nothing.
    expectJsonEquals(json::encode(empty, bridge), R"({"toolName":"","arguments":{},"calls":[]})");
}

// Decoding does not reconcile the top-level tool name with the batch. Code that decides what may
// run has to look at resolvedCalls() or the semantics, because here toolName() says list_pages
// while the call that runs is a click.
TEST(TovikBridgeBrowserExecuteRequest, ReadsItsToolNameAsSentWhileTheBatchAloneSaysWhatRuns) {
    const auto read = json::decode<TovikBridgeBrowserExecuteRequest>(
        R"({"toolName":"list_pages","arguments":{},"calls":[{"toolName":"click","arguments":{"uid":"a"}}]})",
        bridge);
    EXPECT_EQ(read.toolName(), "list_pages");
    EXPECT_EQ(read.actionSemantics(), Semantics::mutating);
    EXPECT_EQ(read.resolvedCalls().front().toolName, "click");
    // Binding builds the request anew from its batch, so the name that was sent is replaced:
    // list_pages goes in and click comes out.
    const auto bound = read.binding(executeTestReceipt(), std::nullopt);
    EXPECT_EQ(bound.toolName(), "click");
    // The top-level tool name is required even when a batch is present.
    testing::expectDecodeFails<TovikBridgeBrowserExecuteRequest>(
        R"({"arguments":{},"calls":[{"toolName":"click","arguments":{}}]})");
    // Calls inside a batch need their own `arguments` key; an absent one is not taken as empty.
    testing::expectDecodeFails<TovikBridgeBrowserExecuteRequest>(
        R"({"toolName":"click","arguments":{},"calls":[{"toolName":"click"}]})");
    // The policy text must match a raw value in full, and the one that exists is
    // "require_existing_live_receipt".
    testing::expectDecodeFails<TovikBridgeBrowserExecuteRequest>(
        R"({"toolName":"click","arguments":{},"connectionPolicy":"require_live_receipt"})");

    // Fills the optional fields other than the batch, so the encoded object contains each key
    // named in the two lists below: first the required ones, then those that may be absent.
    const TovikBridgeBrowserExecuteRequest full(
        "click", {{"uid", BrowserArgumentValue::string("a")}}, "stable", executeTestReceipt(),
        TovikBridgeBrowserExecutionConnectionPolicy::requireExistingLiveReceipt, platform::UUID::random(),
        platform::UUID::random(), TovikBridgeBrowserElementPreflight{3, {"a"}});
    testing::expectKeyRules<TovikBridgeBrowserExecuteRequest>(
        json::encode(full, bridge), {"toolName", "arguments"},
        {"channel", "expectedConnectionReceipt", "connectionPolicy", "sessionID",
         "expectedProviderSessionEpoch", "elementPreflight"});
}

TEST(TovikBridgeBrowserExecuteRequest, BindingReplacesTheReceiptAndPolicyAndKeepsOrReplacesTheEpoch) {
    const platform::UUID own = platform::UUID::random();
    const platform::UUID given = platform::UUID::random();
    // Starts with a "beta" receipt and no policy, so that both replacements made by binding show
    // up as changes.
    const TovikBridgeBrowserExecuteRequest request("click", {}, "stable", executeTestReceipt("beta"),
                                                   std::nullopt, std::nullopt, own);
    const auto kept = request.binding(executeTestReceipt(), std::nullopt);
    EXPECT_EQ(kept.expectedConnectionReceipt(), executeTestReceipt());
    EXPECT_EQ(kept.connectionPolicy(),
              TovikBridgeBrowserExecutionConnectionPolicy::requireExistingLiveReceipt);
    // Passing no epoch means keep the request's own; it does not clear it.
    EXPECT_EQ(kept.expectedProviderSessionEpoch(), own);
    EXPECT_EQ(kept.calls(), std::nullopt);
    EXPECT_EQ(kept.channel(), "stable");
    // An epoch that is passed in wins over the one the request already had.
    EXPECT_EQ(request.binding(executeTestReceipt(), given).expectedProviderSessionEpoch(), given);
    // A batch survives binding as a batch, whereas the single call above still has no calls list
    // afterwards.
    const TovikBridgeBrowserExecuteRequest batch(std::vector{browserCall("click")});
    EXPECT_EQ(batch.binding(executeTestReceipt(), std::nullopt).calls(), std::vector{browserCall("click")});
}

// The rows fix the limits: a page from 0 to 2147483647, and 1 to 4096 uids, each non-empty,
// without whitespace, at most 1024 bytes long and strictly after the one before it, so a repeated
// uid fails too.
TEST(TovikBridgeBrowserElementPreflight, IsCanonicalOnlyForAnOrderedBoundedSpacelessList) {
    // Two bytes for one character shows that the uid limit counts bytes: 1022 + 2 = 1024 is
    // accepted and 1023 + 2 = 1025 is refused, although the latter has only 1024 characters.
    const std::string e = "\xC3\xA9"; // é, two bytes
    // Two rows go beyond plain byte checks. The bytes C2 85 are the Unicode next-line character
    // and count as whitespace. The last row is ascending by bytes, 65 before C3, yet is refused
    // because both uids spell the same é.
    const struct {
        const char* name;
        TovikBridgeBrowserElementPreflight preflight;
        bool canonical;
    } rows[] = {
        {"page -1", {-1, {"a"}}, false},
        {"page 2147483648", {2147483648LL, {"a"}}, false},
        {"page 2147483647", {2147483647LL, {"a"}}, true},
        {"no uid", {0, {}}, false},
        {"4096 uids",
         {0,
          [] {
              std::vector<std::string> v;
              for (int i = 0; i < 4096; ++i) {
                  char b[8];
                  // Zero padding makes text order agree with number order, "00009" before "00010".
                  // Unpadded, "10" would sort before "9" and the row would fail for its order
                  // instead of testing the count.
                  std::snprintf(b, sizeof b, "%05d", i);
                  v.emplace_back(b);
              }
              return v;
          }()},
         true},
        {"4097 uids",
         {0,
          [] {
              std::vector<std::string> v;
              // One uid over the limit, still padded and ordered up to "04096", so the count is
              // the sole reason for refusal.
              for (int i = 0; i < 4097; ++i) {
                  char b[8];
                  std::snprintf(b, sizeof b, "%05d", i);
                  v.emplace_back(b);
              }
              return v;
          }()},
         false},
        {"b before a", {0, {"b", "a"}}, false},
        {"a twice", {0, {"a", "a"}}, false},
        {"an empty uid", {0, {""}}, false},
        {"a space", {0, {"a b"}}, false},
        {"a tab", {0, {"a\tb"}}, false},
        {"a next line", {0, {"a\xC2\x85"}}, false},
        {"1024 bytes", {0, {std::string(1022, 'x') + e}}, true},
        {"1025 bytes", {0, {std::string(1023, 'x') + e}}, false},
        {"composed and decomposed alike", {0, {"e\xCC\x81", e}}, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.preflight.isCanonical(), row.canonical);
    }
}

TEST(TovikBridgeBrowserToolResponse, ReadsANullMetaAsAbsentAndNeedsItsErrorMarker) {
    const auto read = json::decode<TovikBridgeBrowserToolResponse>(
        R"({"content":[{"type":"text","text":"hi"}],"isError":false,"meta":null})", bridge);
    // An explicit null and a missing key end up as the same value, so a reader cannot tell them
    // apart after decoding.
    EXPECT_EQ(read.meta, std::nullopt);
    // A response without `isError` is refused instead of being taken as a success.
    testing::expectDecodeFails<TovikBridgeBrowserToolResponse>(R"({"content":[]})");
    // The values follow the struct's declaration order, so reordering its fields would shift them.
    // The optional fields are all set here to make their keys appear in the JSON.
    const TovikBridgeBrowserToolResponse full{
        {BrowserArgumentValue::string("x")},
        true,
        BrowserArgumentValue::object({{"k", BrowserArgumentValue::int_(1)}}),
        BrowserArgumentValue::array({}),
        executeTestReceipt(),
        1,
        2,
        DesktopActionFailure::indeterminate(DesktopActionOutcome::Route::local, std::nullopt,
                                            DesktopActionOutcome::IndeterminateEvidence::completionUnknown,
                                            std::nullopt, "lost", std::nullopt, std::nullopt),
        platform::UUID::random()};
    testing::expectKeyRules<TovikBridgeBrowserToolResponse>(
        json::encode(full, bridge), {"content", "isError"},
        {"meta", "structuredContent", "connectionReceipt", "completedCallCount", "dispatchedCallCount",
         "actionFailure", "providerSessionEpoch"});
}

// A client that was not offered ScreenCaptureKit diagnostics gets none inside a browser tool
// response's failure either, every other field kept.
TEST(TovikBridgeBrowserToolResponse, LosesTheScreenCaptureKitDiagnosticOfItsFailureWhenNotOffered) {
    // Sets a message and a hint beside the diagnostic, so that a projection dropping more than the
    // diagnostic would be noticed.
    const auto failure = DesktopActionFailure::make(
        DesktopActionOutcome::refused(DesktopActionOutcome::Route::local,
                                      DesktopActionOutcome::RefusalReason::foregroundConsentRequired),
        "Capture is owned elsewhere", "Wait", std::nullopt, std::nullopt, std::nullopt, std::nullopt,
        ScreenCaptureKitOwnershipDiagnostic(ScreenCaptureKitOwnershipDiagnostic::Kind::ownedByAnotherProcess,
                                            ScreenCaptureKitOwnershipDiagnostic::Stage::admission, "held"));
    // Stops the test here, because the optional is dereferenced further down.
    ASSERT_TRUE(failure);
    TovikBridgeBrowserToolResponse tool;
    tool.isError = true;
    tool.connectionReceipt = executeTestReceipt();
    tool.actionFailure = *failure;
    const auto response = TovikBridgeResponse::browserToolResponse(tool);
    // When the client was offered diagnostics, the projection must leave the JSON exactly as it
    // was.
    EXPECT_EQ(json::encode(response.projectingScreenCaptureKitDiagnostics(true), bridge),
              json::encode(response, bridge));
    // The projection returns a new response, and the failure sits two levels down in it, so each
    // level is asserted before it is read.
    const auto projected = response.projectingScreenCaptureKitDiagnostics(false);
    const auto* stripped = projected.as<TovikBridgeResponse::BrowserToolResponse>();
    ASSERT_TRUE(stripped);
    ASSERT_TRUE(stripped->value.actionFailure);
    EXPECT_EQ(stripped->value.actionFailure->screenCaptureKitOwnershipDiagnostic(), std::nullopt);
    EXPECT_EQ(stripped->value.actionFailure->message(), "Capture is owned elsewhere");
    EXPECT_EQ(stripped->value.actionFailure->hint(), "Wait");
    EXPECT_EQ(stripped->value.connectionReceipt, executeTestReceipt());
}

TEST(TovikBridgeBrowserExecutionResult, KeepsTheAttributionInItsOwnFieldsAndRefusesImpossibleCounts) {
    const platform::UUID responseEpoch = platform::UUID::random();
    const platform::UUID ownEpoch = platform::UUID::random();
    // The receipt, both counts and the epoch differ from the arguments given to the result below.
    // Had the result taken any of them from the response, it would show "beta", 9 or the other
    // epoch.
    const TovikBridgeBrowserToolResponse response{{BrowserArgumentValue::string("x")},
                                                  false,
                                                  std::nullopt,
                                                  BrowserArgumentValue::int_(1),
                                                  executeTestReceipt("beta"),
                                                  9,
                                                  9,
                                                  std::nullopt,
                                                  responseEpoch};
    const TovikBridgeBrowserExecutionResult result(response, executeTestReceipt(), 1, 2, std::nullopt,
                                                   ownEpoch);
    // The expected remainder sets only the payload; the receipt, counts, failure and epoch stay at
    // their defaults and must compare equal as such.
    TovikBridgeBrowserToolResponse stripped;
    stripped.content = {BrowserArgumentValue::string("x")};
    stripped.structuredContent = BrowserArgumentValue::int_(1);
    EXPECT_EQ(result.response(), stripped);
    EXPECT_EQ(result.connectionReceipt(), executeTestReceipt());
    EXPECT_EQ(result.completedCallCount(), 1);
    EXPECT_EQ(result.dispatchedCallCount(), 2);
    EXPECT_EQ(result.providerSessionEpoch(), ownEpoch);
    // One pair for each side of the rule: -1 of 0 falls below zero, and 3 of 2 completes more than
    // was dispatched.
    for (const auto& [completed, dispatched] : {std::pair<std::int64_t, std::int64_t>{-1, 0}, {3, 2}}) {
        SCOPED_TRACE(completed);
        EXPECT_THROW(TovikBridgeBrowserExecutionResult(response, executeTestReceipt(), completed, dispatched,
                                                       std::nullopt, std::nullopt),
                     TovikBridgeBrowserExecutionResult::InvalidCallCounts);
    }
    // Zero of zero is valid, so a result can report that nothing was dispatched.
    EXPECT_NO_THROW(
        TovikBridgeBrowserExecutionResult(response, executeTestReceipt(), 0, 0, std::nullopt, std::nullopt));
}

} // namespace
} // namespace tovik::bridge
