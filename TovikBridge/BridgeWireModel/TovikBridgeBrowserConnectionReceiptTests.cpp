/*
 * Checks which canonical form a receipt's fields give it, which connect requests it answers, how
 * it travels through JSON and what equality compares. The tests mostly start from one valid
 * process-bound field set, change a little of it and build a fresh receipt, so a failure points at
 * the changed part. Receipts whose decimal start identity disagrees with the number are made by
 * editing encoded JSON, because the constructor takes no decimal.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserChannelRequest.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeBrowserConnectionReceipt.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePayloadTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Receipt = TovikBridgeBrowserConnectionReceipt;

// The fields of a receipt, so a row can change one and build it again.
struct ConnectionReceiptFields {
    // The defaults form one valid process-bound receipt and depend on one another: the bundle
    // belongs to the stable channel, both URLs share host and port, and the socket path ends in
    // the browser id. Changing one alone, say the channel to beta, breaks the match.
    std::optional<std::string> channel = "stable";
    std::optional<std::int32_t> processIdentifier = 812;
    std::optional<std::uint64_t> processStartIdentity = 1734489999000001ULL;
    std::optional<std::string> bundleIdentifier = "com.google.Chrome";
    std::optional<std::string> browserURL = "http://127.0.0.1:9222";
    std::optional<std::string> webSocketDebuggerURL = "ws://127.0.0.1:9222/devtools/browser/abc-123";
    std::optional<std::string> devToolsBrowserID = "abc-123";
    std::optional<std::string> browserVersion = "Chrome/131.0.6778.86";
    std::optional<std::string> protocolVersion = "1.3";

    Receipt build() const {
        return Receipt(channel, processIdentifier, processStartIdentity, bundleIdentifier, browserURL,
                       webSocketDebuggerURL, devToolsBrowserID, browserVersion, protocolVersion);
    }
    // Clears the three process fields together, since one left behind spoils the external form:
    // the row with a bundle but no process expects none. The channel and versions stay, as an
    // external receipt may carry them.
    ConnectionReceiptFields withoutProcess() const {
        ConnectionReceiptFields copy = *this;
        copy.processIdentifier.reset();
        copy.processStartIdentity.reset();
        copy.bundleIdentifier.reset();
        return copy;
    }
    // Clears the protocol version along with the URLs and browser id, because a local process that
    // still carries one is expected to be in no form. The browser version stays: a local process
    // passes with or without it.
    ConnectionReceiptFields withoutEndpoint() const {
        ConnectionReceiptFields copy = *this;
        copy.browserURL.reset();
        copy.webSocketDebuggerURL.reset();
        copy.devToolsBrowserID.reset();
        copy.protocolVersion.reset();
        return copy;
    }
};

// Which form a receipt is in, at most one by construction.
enum class ConnectionReceiptForm { processBound, external, localProcess, none };

// Turns the separate predicates into one answer and checks on the way that they agree, so the
// relations below are tested on valid and invalid receipts alike.
ConnectionReceiptForm formOf(const Receipt& receipt) {
    const int forms = int(receipt.isCanonicalProcessBoundTarget()) +
                      int(receipt.isCanonicalExternalTarget()) + int(receipt.isCanonicalLocalProcessTarget());
    // The sum counts how many forms claim the receipt. A failed expectation does not stop the
    // function, so with two claims the failure is reported and the first match below is still
    // returned.
    EXPECT_LE(forms, 1);
    EXPECT_EQ(receipt.isCanonicalTarget(), forms == 1);
    // A local process is a canonical target but no execution target, so for it the check above
    // expects true and this one false.
    EXPECT_EQ(receipt.isCanonicalExecutionTarget(),
              receipt.isCanonicalProcessBoundTarget() || receipt.isCanonicalExternalTarget());
    if (receipt.isCanonicalProcessBoundTarget())
        return ConnectionReceiptForm::processBound;
    if (receipt.isCanonicalExternalTarget())
        return ConnectionReceiptForm::external;
    if (receipt.isCanonicalLocalProcessTarget())
        return ConnectionReceiptForm::localProcess;
    return ConnectionReceiptForm::none;
}

// Encodes the receipt, puts the value under the key in the parsed tree and decodes the result.
// This detour can give a decimal that disagrees with the number, since the constructor derives the
// decimal itself while decoding keeps what was sent.
Receipt decodedReceipt(const Receipt& receipt, const std::string& key, json::Value value) {
    const json::Value tree = testing::with(json::parse(json::encode(receipt, bridge)), key, std::move(value));
    return json::fromValue<Receipt>(tree, bridge);
}

TEST(TovikBridgeBrowserConnectionReceipt, EachVariationLandsInItsOneFormOrInNone) {
    using Form = ConnectionReceiptForm;
    const ConnectionReceiptFields base;
    // Copies the base before editing, so no row sees another row's change. An edit may replace the
    // whole struct, as the rows that assign withoutProcess() do, and then go on to change single
    // fields.
    const auto change = [&base](const std::function<void(ConnectionReceiptFields&)>& edit) {
        ConnectionReceiptFields fields = base;
        edit(fields);
        return fields.build();
    };
    const struct {
        const char* name;
        Receipt receipt;
        Form form;
    } rows[] = {
        {"stable chrome 812 on 127.0.0.1", base.build(), Form::processBound},
        {"process id 0", change([](auto& f) { f.processIdentifier = 0; }), Form::none},
        {"negative process id", change([](auto& f) { f.processIdentifier = -5; }), Form::none},
        {"start identity 0", change([](auto& f) { f.processStartIdentity = 0; }), Form::none},
        {"decimal with a leading zero",
         decodedReceipt(base.build(), "processStartIdentityDecimal", json::Value("01734489999000001")),
         Form::none},
        {"decimal that differs",
         decodedReceipt(base.build(), "processStartIdentityDecimal", json::Value("1734489999000002")),
         Form::none},
        {"channel Stable", change([](auto& f) { f.channel = "Stable"; }), Form::none},
        {"channel with a space", change([](auto& f) { f.channel = " stable"; }), Form::none},
        {"channel chrome", change([](auto& f) { f.channel = "chrome"; }), Form::none},
        {"no channel", change([](auto& f) { f.channel.reset(); }), Form::none},
        {"beta with stable's bundle", change([](auto& f) { f.channel = "beta"; }), Form::none},
        {"beta with its own bundle", change([](auto& f) {
             f.channel = "beta";
             f.bundleIdentifier = "com.google.Chrome.beta";
         }),
         Form::processBound},
        {"external without a channel", change([](auto& f) {
             f = f.withoutProcess();
             f.channel.reset();
         }),
         Form::external},
        {"external with channel dev", change([](auto& f) {
             f = f.withoutProcess();
             f.channel = "dev";
         }),
         Form::external},
        {"external with channel Stable", change([](auto& f) {
             // The channel is optional for an external receipt but still judged when present: dev
             // passes, while Stable with its capital does not.
             f = f.withoutProcess();
             f.channel = "Stable";
         }),
         Form::none},
        {"external plus a bundle", change([](auto& f) {
             f = f.withoutProcess();
             f.bundleIdentifier = "com.google.Chrome";
         }),
         Form::none},
        {"LOCALHOST endpoint, localhost socket", change([](auto& f) {
             f.browserURL = "http://LOCALHOST:9222";
             f.webSocketDebuggerURL = "ws://localhost:9222/devtools/browser/abc-123";
         }),
         Form::processBound},
        {"localhost endpoint, 127.0.0.1 socket",
         change([](auto& f) { f.browserURL = "http://localhost:9222"; }), Form::none},
        {"wss socket",
         change([](auto& f) { f.webSocketDebuggerURL = "wss://127.0.0.1:9222/devtools/browser/abc-123"; }),
         Form::none},
        {"socket on another port",
         change([](auto& f) { f.webSocketDebuggerURL = "ws://127.0.0.1:9223/devtools/browser/abc-123"; }),
         Form::none},
        {"socket with a query",
         change([](auto& f) { f.webSocketDebuggerURL = "ws://127.0.0.1:9222/devtools/browser/abc-123?x=1"; }),
         Form::none},
        {"socket on another path",
         change([](auto& f) { f.webSocketDebuggerURL = "ws://127.0.0.1:9222/devtools/page/abc-123"; }),
         Form::none},
        {"browser id with a leading space", change([](auto& f) { f.devToolsBrowserID = " abc-123"; }),
         Form::none},
        {"blank browser version", change([](auto& f) { f.browserVersion = "   "; }), Form::none},
        {"empty browser URL", change([](auto& f) { f.browserURL = ""; }), Form::none},
        {"local process with a version", base.withoutEndpoint().build(), Form::localProcess},
        {"local process without a version", change([](auto& f) {
             f = f.withoutEndpoint();
             f.browserVersion.reset();
         }),
         Form::localProcess},
        {"local process plus a protocol version", change([](auto& f) {
             f = f.withoutEndpoint();
             f.protocolVersion = "1.3";
         }),
         Form::none},
        {"nothing at all", Receipt(), Form::none},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(formOf(row.receipt), row.form);
    }
}

TEST(TovikBridgeBrowserConnectionReceipt, ItsDevToolsIdentityFollowsTheEndpointNotTheProcess) {
    const ConnectionReceiptFields base;
    EXPECT_TRUE(base.build().hasCanonicalDevToolsIdentity());
    // The process head failing leaves the endpoint identity standing.
    ConnectionReceiptFields restarted = base;
    // Zero is no valid start identity, so this receipt is no process-bound target, yet its URLs,
    // browser id and versions are untouched.
    restarted.processStartIdentity = 0;
    EXPECT_TRUE(restarted.build().hasCanonicalDevToolsIdentity());
    EXPECT_FALSE(base.withoutEndpoint().build().hasCanonicalDevToolsIdentity());
}

TEST(TovikBridgeBrowserConnectionReceipt, MatchesTheConnectRequestThatAskedForIt) {
    const Receipt processBound = ConnectionReceiptFields().build();
    ConnectionReceiptFields externalFields = ConnectionReceiptFields().withoutProcess();
    externalFields.channel.reset();
    // The slash at the end lets a row show that the endpoint is compared and not the text: the
    // request that leaves it out still matches.
    externalFields.browserURL = "http://127.0.0.1:9222/";
    const Receipt external = externalFields.build();
    // The last two request fields play no part in the expected verdicts: the identifier is random
    // on each call, yet the table's answers are fixed.
    const auto request = [](std::optional<std::string> channel, std::optional<std::string> url) {
        return TovikBridgeBrowserChannelRequest{std::move(channel), std::move(url), true,
                                                platform::UUID::random()};
    };
    const struct {
        const char* name;
        const Receipt& receipt;
        TovikBridgeBrowserChannelRequest request;
        // A request without a channel accepts the stable receipt. One without a URL does not
        // accept an external receipt, and one with a URL does not accept a process-bound receipt
        // even when the URL is the same.
        bool matches;
    } rows[] = {
        {"channel stable, no URL, process-bound", processBound, request("stable", std::nullopt), true},
        {"no channel, no URL, process-bound", processBound, request(std::nullopt, std::nullopt), true},
        {"channel Beta", processBound, request("Beta", std::nullopt), false},
        {"channel beta against a receipt without one", external, request("beta", std::nullopt), false},
        {"no URL against an external receipt", external, request(std::nullopt, std::nullopt), false},
        {"URL without the slash against one with it", external,
         request(std::nullopt, "http://127.0.0.1:9222"), true},
        {"localhost against 127.0.0.1", external, request(std::nullopt, "http://localhost:9222"), false},
        {"another port", external, request(std::nullopt, "http://127.0.0.1:9333"), false},
        {"not a loopback URL", external, request(std::nullopt, "http://example.com:9222"), false},
        {"URL against a process-bound receipt", processBound, request(std::nullopt, "http://127.0.0.1:9222"),
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.receipt.matchesConnectRequest(row.request), row.matches);
    }
}

TEST(TovikBridgeBrowserConnectionReceipt, TravelsAsItsPresentFieldsWithTheStartIdentityExact) {
    ConnectionReceiptFields widest;
    // The largest unsigned 64-bit value, 2^64 - 1. A double holds every whole number exactly only
    // up to 2^53, so a codec that went through one would round this to 18446744073709551616 and
    // the checks below would fail.
    widest.processStartIdentity = 18446744073709551615ULL;
    const Receipt receipt = widest.build();
    EXPECT_EQ(receipt.processStartIdentityDecimal(), "18446744073709551615");
    const std::string text = json::encode(receipt, bridge);
    EXPECT_NE(text.find(R"("processStartIdentity":18446744073709551615)"), std::string::npos) << text;
    const Receipt decoded = json::decode<Receipt>(text, bridge);
    EXPECT_EQ(decoded, receipt);
    EXPECT_TRUE(decoded.isCanonicalProcessBoundTarget());

    // Every key is optional; null reads absent and nothing absent is written.
    testing::expectKeyRules<Receipt>(text, {},
                                     {"channel", "processIdentifier", "processStartIdentity",
                                      "processStartIdentityDecimal", "bundleIdentifier", "browserURL",
                                      "webSocketDebuggerURL", "devToolsBrowserID", "browserVersion",
                                      "protocolVersion"});
    EXPECT_EQ(json::encode(Receipt(), bridge), "{}");

    // A disagreeing decimal is kept as sent and written back, and the receipt is refused.
    const Receipt disagreeing = decodedReceipt(receipt, "processStartIdentityDecimal", json::Value("42"));
    // The number is still 18446744073709551615, so decoding neither repairs nor rejects the
    // mismatch; it shows up when a form is tested.
    EXPECT_EQ(disagreeing.processStartIdentityDecimal(), "42");
    EXPECT_NE(json::encode(disagreeing, bridge).find(R"("processStartIdentityDecimal":"42")"),
              std::string::npos);
    EXPECT_FALSE(disagreeing.isCanonicalTarget());

    // One above the largest signed 32-bit value, 2147483647, so it must fail and not wrap to a
    // negative id.
    testing::expectDecodeFails<Receipt>(R"({"processIdentifier":2147483648})");
    testing::expectDecodeFails<Receipt>(R"({"processStartIdentity":-1})");
    testing::expectDecodeFails<Receipt>(R"({"processStartIdentity":"1"})");
    testing::expectDecodeFails<Receipt>(R"({"channel":1})");
}

TEST(TovikBridgeBrowserConnectionReceipt, IsEqualOnlyFieldByFieldWithoutNormalising) {
    ConnectionReceiptFields upper;
    upper.browserURL = "HTTP://127.0.0.1:9222";
    EXPECT_TRUE(upper.build().hasCanonicalDevToolsIdentity());
    // Equality compares the stored text, so two receipts can name the same endpoint, differing
    // just in the case of the scheme, and still be unequal.
    EXPECT_NE(upper.build(), ConnectionReceiptFields().build());
    EXPECT_EQ(ConnectionReceiptFields().build(), ConnectionReceiptFields().build());
}

} // namespace
} // namespace tovik::bridge
