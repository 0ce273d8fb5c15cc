#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeEnvelopeSamples.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeRequest.hpp"
#include "TovikBridge/BridgeRequestAndResponseEnvelope/TovikBridgeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeCodersTesting.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Kind = json::DecodingError::Kind;
using platform::testing::expectJsonEquals;


std::string document(std::string_view key, const std::map<std::string, std::string>& payloads) {
    const auto found = payloads.find(std::string(key));
    if (found == payloads.end())
        return "{\"" + std::string(key) + "\":{}}";
    return "{\"" + std::string(key) + "\":{\"_0\":" + found->second + "}}";
}

// The sender encodes x for the wire, the receiver decodes it: the wire bytes survive a second
// trip unchanged and both ends take the same canonical bytes (the digests of a receipt).
// `written` is the document as the first encoding writes it (dates in whole seconds).
template <typename Envelope>
void expectStable(const std::string& text, const std::string& written, typename Envelope::CodingKeys key) {
    SCOPED_TRACE(text);
    try {
        const Envelope sent = json::decode<Envelope>(text, bridge);
        EXPECT_EQ(sent.caseKey(), key);
        const std::string wire = json::encode(sent, bridge);
        expectJsonEquals(wire, written);
        const Envelope received = json::decode<Envelope>(wire, bridge);
        EXPECT_EQ(received.caseKey(), key);
        EXPECT_EQ(json::encode(received, bridge), wire);
        const std::string canonicalText = json::encode(sent, canonical);
        EXPECT_EQ(json::encode(received, canonical), canonicalText);
        EXPECT_EQ(json::encode(json::decode<Envelope>(canonicalText, bridge), canonical), canonicalText);
    } catch (const json::DecodingError& error) {
        ADD_FAILURE() << error.description();
    }
}

template <typename Envelope> void expectEveryCaseStable(const std::map<std::string, std::string>& payloads) {
    std::set<std::string> sampled;
    for (const auto key : platform::allCases<typename Envelope::CodingKeys>()) {
        const std::string_view name = platform::rawValue(key);
        if (payloads.contains(std::string(name)))
            sampled.emplace(name);
        const std::string text = document(name, payloads);
        std::string written = text;
        // The wire carries dates in whole seconds: a fraction is dropped by the sender, so both
        // ends still hash the same bytes.
        for (std::size_t at; (at = written.find(".250Z")) != std::string::npos;)
            written.replace(at, 5, "Z");
        expectStable<Envelope>(text, written, key);
    }
    EXPECT_EQ(sampled.size(), payloads.size()) << "a sample names no case";
}

// The cases whose empty case object does not decode: exactly those with a required payload.
template <typename Envelope> std::set<std::string> casesRequiringPayload() {
    std::set<std::string> names;
    for (const auto key : platform::allCases<typename Envelope::CodingKeys>()) {
        const std::string name(platform::rawValue(key));
        try {
            json::decode<Envelope>("{\"" + name + "\":{}}", bridge);
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), Kind::keyNotFound) << name;
            names.insert(name);
        }
    }
    return names;
}

TEST(TovikBridgeEnvelope, EveryRequestCaseSurvivesTheWireAndKeepsItsCanonicalBytes) {
    expectEveryCaseStable<TovikBridgeRequest>(testing::requestPayloads());
}

TEST(TovikBridgeEnvelope, EveryResponseCaseSurvivesTheWireAndKeepsItsCanonicalBytes) {
    expectEveryCaseStable<TovikBridgeResponse>(testing::responsePayloads());
}

TEST(TovikBridgeEnvelope, CaseTablesHaveTheirCountsOrderAndPayloads) {
    EXPECT_EQ(platform::enumCaseCount<TovikBridgeRequest::CodingKeys>(), 129u);
    EXPECT_EQ(platform::enumCaseCount<TovikBridgeResponse::CodingKeys>(), 54u);
    const auto requestKeys = platform::allCases<TovikBridgeRequest::CodingKeys>();
    EXPECT_EQ(platform::rawValue(requestKeys.front()), "attestedOperation");
    EXPECT_EQ(platform::rawValue(requestKeys[52]), "targetedClick");
    EXPECT_EQ(platform::rawValue(requestKeys.back()), "appleScriptProbe");
    const auto responseKeys = platform::allCases<TovikBridgeResponse::CodingKeys>();
    EXPECT_EQ(platform::rawValue(responseKeys[22]), "ok");
    EXPECT_EQ(platform::rawValue(responseKeys[48]), "snapshotId");
    EXPECT_EQ(platform::rawValue(responseKeys.back()), "error");

    // 107 request cases carry a payload, 22 none; every response case but `ok` carries one,
    // five of them optional.
    const std::set<std::string> requestPayloadCases = casesRequiringPayload<TovikBridgeRequest>();
    EXPECT_EQ(requestPayloadCases.size(), 107u);
    for (const auto& [name, payload] : testing::requestPayloads())
        EXPECT_TRUE(requestPayloadCases.contains(name)) << name;
    const std::set<std::string> responsePayloadCases = casesRequiringPayload<TovikBridgeResponse>();
    EXPECT_EQ(responsePayloadCases.size(), 48u);
    for (const char* optional :
         {"focusedElement", "window", "exactWindowHeldPointerTermination", "dockItem", "rect"}) {
        SCOPED_TRACE(optional);
        EXPECT_FALSE(responsePayloadCases.contains(optional));
        for (const std::string& text : {std::string("{\"") + optional + "\":{}}",
                                        std::string("{\"") + optional + "\":{\"_0\":null}}"}) {
            EXPECT_EQ(json::encode(json::decode<TovikBridgeResponse>(text, bridge), bridge),
                      std::string("{\"") + optional + "\":{}}");
        }
    }
    EXPECT_FALSE(responsePayloadCases.contains("ok"));
}

struct Failure {
    std::string text;
    Kind kind;
    std::vector<std::string> path;
    std::string description = {};
};

std::vector<std::string> pathOf(const json::DecodingError& error) {
    std::vector<std::string> path;
    for (const auto& key : error.codingPath())
        path.push_back(key.stringValue);
    return path;
}

template <typename T> void expectFailures(const std::vector<Failure>& failures, std::string_view typeName) {
    for (const Failure& failure : failures) {
        SCOPED_TRACE(failure.text);
        try {
            json::decode<T>(failure.text, bridge);
            ADD_FAILURE() << "decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), failure.kind) << error.description();
            EXPECT_EQ(pathOf(error), failure.path);
            if (!failure.description.empty()) {
                EXPECT_EQ(error.debugDescription(), failure.description);
                EXPECT_EQ(error.expectedType(), std::string(typeName));
                EXPECT_FALSE(error.underlyingError());
            }
        }
    }
}

constexpr std::string_view keyCount = "Invalid number of keys found, expected one.";

TEST(TovikBridgeEnvelope, RequestDecodingFailsAsTheTableSays) {
    const std::string attested =
        testing::attestedRequestJson(R"({"listApplications":{},"listSnapshots":{}})");
    expectFailures<TovikBridgeRequest>(
        {
            {"[]", Kind::typeMismatch, {}},
            {"{}", Kind::typeMismatch, {}, std::string(keyCount)},
            {R"({"noSuchCase":{}})", Kind::typeMismatch, {}, std::string(keyCount)},
            {R"({"listApplications":{},"listSnapshots":{}})", Kind::typeMismatch, {}, std::string(keyCount)},
            {R"({"ListApplications":{}})", Kind::typeMismatch, {}, std::string(keyCount)},
            {R"({"_appleScriptProbe":{}})", Kind::typeMismatch, {}, std::string(keyCount)},
            {R"({"attested_operation":{"_0":{}}})", Kind::typeMismatch, {}, std::string(keyCount)},
            {R"({"listApplications":true})", Kind::typeMismatch, {"listApplications"}},
            {R"({"listApplications":[]})", Kind::typeMismatch, {"listApplications"}},
            {R"({"listApplications":"x"})", Kind::typeMismatch, {"listApplications"}},
            {R"({"clipboardTextWrite":{}})", Kind::keyNotFound, {"clipboardTextWrite"}},
            {R"({"clipboardTextWrite":{"_0":null}})", Kind::valueNotFound, {"clipboardTextWrite", "_0"}},
            {R"({"clipboardTextWrite":{"_1":"x"}})", Kind::keyNotFound, {"clipboardTextWrite"}},
            {R"({"clipboardImageWrite":{"_0":"not base64!"}})",
             Kind::dataCorrupted,
             {"clipboardImageWrite", "_0"}},
            {R"({"listMenuBarItems":{"_0":"true"}})", Kind::typeMismatch, {"listMenuBarItems", "_0"}},
            // Nested documents fail at the nested place.
            {R"({"attestedOperation":{"_0":)" + attested + "}}",
             Kind::typeMismatch,
             {"attestedOperation", "_0", "request"},
             std::string(keyCount)},
            {R"({"projectedAction":{"_0":{"request":{"noSuchCase":5}}}})",
             Kind::typeMismatch,
             {"projectedAction", "_0", "request", "noSuchCase"}},
            {R"({"projectedAction":{"_0":{"request":{"noSuchCase":{}}}}})",
             Kind::typeMismatch,
             {"projectedAction", "_0", "request"},
             std::string(keyCount)},
            {R"({"projectedAction":{"_0":{}}})", Kind::keyNotFound, {"projectedAction", "_0"}},
        },
        "TovikBridgeRequest");
    // A null case value is refused at that member too.
    try {
        json::decode<TovikBridgeRequest>(R"({"listApplications":null})", bridge);
        ADD_FAILURE() << "decoded";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(pathOf(error), std::vector<std::string>{"listApplications"});
    }
}

TEST(TovikBridgeEnvelope, ResponseDecodingFailsAsTheTableSays) {
    const std::string receipt = testing::receiptJson();
    expectFailures<TovikBridgeResponse>(
        {
            {"{}", Kind::typeMismatch, {}, std::string(keyCount)},
            {R"({"noSuchCase":{}})", Kind::typeMismatch, {}, std::string(keyCount)},
            {R"({"ok":{},"bool":{"_0":true}})", Kind::typeMismatch, {}, std::string(keyCount)},
            {R"({"projected_action":{"_0":{}}})", Kind::typeMismatch, {}, std::string(keyCount)},
            {R"({"ok":true})", Kind::typeMismatch, {"ok"}},
            {R"({"windows":{}})", Kind::keyNotFound, {"windows"}},
            {R"({"int":{"_0":null}})", Kind::valueNotFound, {"int", "_0"}},
            {R"({"int":{"_0":1.5}})", Kind::dataCorrupted, {"int", "_0"}},
            {R"({"attestedOperation":{"_0":{"response":{"ok":{}}}}})",
             Kind::keyNotFound,
             {"attestedOperation", "_0"}},
            {R"({"attestedOperation":{"_0":{"receipt":)" + receipt + "}}}",
             Kind::keyNotFound,
             {"attestedOperation", "_0"}},
            {R"({"attestedOperation":{"_0":{"response":{"ok":{},"int":{"_0":1}},"receipt":)" + receipt +
                 "}}}",
             Kind::typeMismatch,
             {"attestedOperation", "_0", "response"},
             std::string(keyCount)},
            {R"({"projectedAction":{"_0":{"response":{"x":[]}}}})",
             Kind::typeMismatch,
             {"projectedAction", "_0", "response", "x"}},
        },
        "TovikBridgeResponse");
}

TEST(TovikBridgeEnvelope, DecodingCountsOnlyCaseKeysAndIgnoresTheRest) {
    for (const char* text :
         {R"({"listApplications":{"_0":1,"x":2}})", R"({"listApplications":{},"noSuchCase":5})",
          R"({"attested_operation":1,"listApplications":{}})"}) {
        EXPECT_EQ(json::encode(json::decode<TovikBridgeRequest>(text, bridge), bridge),
                  R"({"listApplications":{}})");
    }
    EXPECT_EQ(json::encode(json::decode<TovikBridgeResponse>(R"({"ok":{"_0":1}})", bridge), bridge),
              R"({"ok":{}})");
    EXPECT_EQ(json::encode(json::decode<TovikBridgeResponse>(R"({"ok":{},"x":1})", bridge), bridge),
              R"({"ok":{}})");
    EXPECT_EQ(json::encode(json::decode<TovikBridgeRequest>(R"({"appleScriptProbe":{}})", bridge), bridge),
              R"({"appleScriptProbe":{}})");
    EXPECT_EQ(
        json::encode(json::decode<TovikBridgeRequest>(R"({"clipboardTextWrite":{"_0":""}})", bridge), bridge),
        R"({"clipboardTextWrite":{"_0":""}})");
    EXPECT_EQ(json::encode(json::decode<TovikBridgeResponse>(R"({"bool":{"_0":false}})", bridge), bridge),
              R"({"bool":{"_0":false}})");
    EXPECT_EQ(json::encode(json::decode<TovikBridgeResponse>(R"({"int":{"_0":0}})", bridge), bridge),
              R"({"int":{"_0":0}})");
    // The same payload under two keys stays two cases.
    const std::string detection = testing::responsePayloads().at("detection");
    EXPECT_EQ(
        json::decode<TovikBridgeResponse>(R"({"detection":{"_0":)" + detection + "}}", bridge).caseKey(),
        TovikBridgeResponse::CodingKeys::detection);
    EXPECT_EQ(json::decode<TovikBridgeResponse>(R"({"elementDetection":{"_0":)" + detection + "}}", bridge)
                  .caseKey(),
              TovikBridgeResponse::CodingKeys::elementDetection);
}

TEST(TovikBridgeEnvelope, BoxesAcceptTheWrapperAliasesThatNothingWrites) {
    const std::string inner = R"({"listApplications":{}})";
    const std::string attested = testing::attestedRequestJson(inner);
    // Whole documents never accept an alias; inside a box both wrapper aliases read as the case.
    const auto request = json::decode<TovikBridgeRequest>(
        R"({"projectedAction":{"_0":{"request":{"attested_operation":{"_0":)" + attested + "}}}}}", bridge);
    const auto& carried = request.as<TovikBridgeRequest::ProjectedAction>()->value->request;
    ASSERT_TRUE(carried.is<TovikBridgeRequest::AttestedOperation>());
    expectJsonEquals(json::encode(request, bridge),
                     R"({"projectedAction":{"_0":{"request":{"attestedOperation":{"_0":)" + attested +
                         "}}}}}");
    const auto projected = json::decode<TovikBridgeRequest>(
        R"({"projectedAction":{"_0":{"request":{"projected_action":{"_0":{"request":)" + inner + "}}}}}}",
        bridge);
    EXPECT_TRUE(projected.as<TovikBridgeRequest::ProjectedAction>()
                    ->value->request.is<TovikBridgeRequest::ProjectedAction>());
    // Inside a box a case key beside unknown members decodes as that case.
    const std::string click = testing::requestPayloads().at("targetedClick");
    const auto extra = json::decode<TovikBridgeRequest>(
        R"({"projectedAction":{"_0":{"request":{"targetedClick":{"_0":)" + click + R"(},"extra":1}}}})",
        bridge);
    EXPECT_TRUE(extra.as<TovikBridgeRequest::ProjectedAction>()
                    ->value->request.is<TovikBridgeRequest::TargetedClick>());

    const auto response = json::decode<TovikBridgeResponse>(
        R"({"projectedAction":{"_0":{"response":{"attested_operation":{"_0":{"response":{"ok":{}},"receipt":)" +
            testing::receiptJson() + "}}}}}}",
        bridge);
    EXPECT_EQ(json::encode(response, bridge).find("attested_operation"), std::string::npos);
    EXPECT_TRUE(response.as<TovikBridgeResponse::ProjectedAction>()
                    ->value->response.is<TovikBridgeResponse::AttestedOperation>());
    // A projected response without an outcome writes only its response.
    expectJsonEquals(json::encode(json::decode<TovikBridgeResponse>(
                                      R"({"projectedAction":{"_0":{"response":{"error":{"_0":)" +
                                          testing::responsePayloads().at("error") + R"(}},"outcome":null}}})",
                                      bridge),
                                  bridge),
                     R"({"projectedAction":{"_0":{"response":{"error":{"_0":)" +
                         testing::responsePayloads().at("error") + "}}}}}");
}

TEST(TovikBridgeEnvelope, CanonicalBytesDoNotDependOnTheMemberOrderReceived) {
    const std::string a =
        R"({"click":{"_0":{"target":{"kind":"elementId","value":"e1"},"clickType":"single","snapshotId":"s/ü"}}})";
    const std::string b =
        R"({"click":{"_0":{"snapshotId":"s/ü","clickType":"single","target":{"value":"e1","kind":"elementId"}}}})";
    const std::string canonicalA = json::encode(json::decode<TovikBridgeRequest>(a, bridge), canonical);
    EXPECT_EQ(canonicalA, json::encode(json::decode<TovikBridgeRequest>(b, bridge), canonical));
    EXPECT_NE(canonicalA.find("s/ü"), std::string::npos);
}

} // namespace
} // namespace tovik::bridge
