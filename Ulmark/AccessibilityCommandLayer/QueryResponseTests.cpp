#include "Ulmark/AccessibilityCommandLayer/QueryResponse.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Ulmark/AccessibilityCommandLayer/BatchResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/CollectAllOutput.hpp"
#include "Ulmark/AccessibilityCommandLayer/ErrorResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/MultiQueryResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/PerformResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/SimpleSuccessResponse.hpp"
#include "Ulmark/AccessibilityCommandLayer/TextPayload.hpp"

// The response envelopes, each written in its key order and read back.

namespace ulmark {
namespace {

namespace json = platform::json;

template <typename T> std::string written(const T& value) { return json::encode(value, json::CoderOptions::plain()); }
template <typename T> T read(std::string_view text) { return json::decode<T>(text, json::CoderOptions::plain()); }

const AXElement kElement{std::map<std::string, AttributeValue>{{"AXRole", AttributeValue::string("AXButton")}},
                         std::vector<std::string>{"Window", "Button"}};

TEST(QueryResponse, CarriesAnElementPayloadOnlyWhenTheHandlerAnsweredOne) {
    const QueryResponse fromElement("q1", true, "query", HandlerResponse::success(AnyCodable(kElement)), std::nullopt);
    EXPECT_EQ(written(fromElement),
              R"({"commandId":"q1","success":true,"command":"query","data":{"attributes":{"AXRole":"AXButton"},)"
              R"("path":["Window","Button"]},"attributes":{"AXRole":"AXButton"}})");

    // A text payload, or the same element read back from JSON, is no element.
    for (const auto& handler : {HandlerResponse::success(AnyCodable(TextPayload{"x"})),
                                read<HandlerResponse>(R"({"data":{"attributes":{"AXRole":"AXButton"}}})")}) {
        const QueryResponse response("q2", true, "query", handler, std::nullopt);
        EXPECT_EQ(written(response), R"({"commandId":"q2","success":true,"command":"query"})");
    }
    // The message travels, the success flag is the caller's and the code is dropped.
    const QueryResponse failed("q3", true, "query",
                               HandlerResponse(AXResponse::errorResponse("gone", AXErrorCode::elementNotFound)),
                               std::vector<std::string>{"a/b"});
    EXPECT_EQ(written(failed), R"({"commandId":"q3","success":true,"command":"query","error":"gone",)"
                               R"("debugLogs":["a\/b"]})");
    const QueryResponse noAttributes("q4", false, "query", HandlerResponse::success(AnyCodable(AXElement{})),
                                     std::nullopt);
    EXPECT_EQ(written(noAttributes), R"({"commandId":"q4","success":false,"command":"query","data":{}})");
}

TEST(QueryResponse, JsonStringIsPrettyInWrittenOrder) {
    const QueryResponse bare("id/1", false, "query", std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(bare.jsonString(), "{\n  \"commandId\" : \"id\\/1\",\n  \"success\" : false,\n  \"command\" : \"query\"\n}");
    const QueryResponse full("q", true, "query", kElement, std::nullopt, "e", std::vector<std::string>{});
    const std::string text = full.jsonString();
    EXPECT_LT(text.find("\"data\""), text.find("\"error\""));
    EXPECT_LT(text.find("\"command\""), text.find("\"data\""));
    platform::testing::expectJsonEquals(text, written(full));
    EXPECT_EQ(read<QueryResponse>(text).data->path, kElement.path);
}

TEST(ResponseEnvelopes, WriteTheirKeysInOrderAndLeaveAbsentOnesOut) {
    struct Row {
        std::string name;
        std::string actual;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"error", written(ErrorResponse("c", "bad", std::nullopt)),
         R"({"commandId":"c","success":false,"error":{"message":"bad"}})"},
        {"simple", written(SimpleSuccessResponse("c", "ok", "done", std::nullopt, std::nullopt)),
         R"({"commandId":"c","success":true,"status":"ok","message":"done"})"},
        {"simple with details", written(SimpleSuccessResponse("c", "ok", "done", "more", std::vector<std::string>{})),
         R"({"commandId":"c","success":true,"status":"ok","message":"done","details":"more","debugLogs":[]})"},
        {"multi counted",
         written(MultiQueryResponse("c",
                                    std::vector<std::map<std::string, AttributeValue>>{
                                        {}, {{"AXTitle", AttributeValue::string("A")}}, {}},
                                    std::nullopt, std::nullopt, std::nullopt)),
         R"({"commandId":"c","elements":[{},{"AXTitle":"A"},{}],"count":3})"},
        {"multi count kept",
         written(MultiQueryResponse("c", std::vector<std::map<std::string, AttributeValue>>{{}}, 9, std::nullopt,
                                    std::nullopt)),
         R"({"commandId":"c","elements":[{}],"count":9})"},
        {"multi bare", written(MultiQueryResponse("c", std::nullopt, std::nullopt, std::nullopt, std::nullopt)),
         R"({"commandId":"c"})"},
        {"perform", written(PerformResponse{"c", true, std::nullopt, std::vector<std::string>{"l"}}),
         R"({"commandId":"c","success":true,"debugLogs":["l"]})"},
        {"batch empty", written(BatchResponse{"b", true, {}, std::nullopt, std::nullopt}),
         R"({"commandId":"b","success":true,"results":[]})"},
        {"batch",
         written(BatchResponse{"b", false,
                               {HandlerResponse::failure("x"), HandlerResponse::success(AnyCodable("y"))},
                               "failed", std::nullopt}),
         R"({"commandId":"b","success":false,"results":[{"error":"x"},{"data":"y"}],"error":"failed"})"},
        {"collect all",
         written(CollectAllOutput{"c", true, "collectAll", std::vector<AXElementData>{AXElementData{}}, "TextEditor",
                                  std::vector<std::string>{"l"}, "m"}),
         R"({"command_id":"c","success":true,"command":"collectAll","collected_elements":[{}],)"
         R"("app_identifier":"TextEditor","debug_logs":["l"],"message":"m"})"},
    };
    for (const auto& row : rows) EXPECT_EQ(row.actual, row.expected) << row.name;
}

TEST(ResponseEnvelopes, ReadRequiredKeysAndIgnoreOthers) {
    const auto error = read<ErrorResponse>(R"({"commandId":"c","success":true,"error":{"message":"m"},"x":0})");
    EXPECT_TRUE(error.success);
    EXPECT_EQ(error.error, ErrorDetail{"m"});
    const auto simple = read<SimpleSuccessResponse>(R"({"commandId":"c","success":false,"status":"s","message":"m"})");
    SimpleSuccessResponse expected("c", "s", "m", std::nullopt, std::nullopt);
    expected.success = false;
    EXPECT_EQ(simple, expected);
    const auto multi = read<MultiQueryResponse>(R"({"commandId":"c","elements":[{},{}]})");
    EXPECT_EQ(multi.count, std::nullopt);
    const auto batch = read<BatchResponse>(R"({"commandId":"b","success":false,"results":[{},{"errorCode":"timeout"}]})");
    ASSERT_EQ(batch.results.size(), 2U);
    EXPECT_EQ(batch.results[1].errorCode, AXErrorCode::timeout);

    const std::vector<std::pair<std::string, std::function<void()>>> refusals = {
        {"collect all under camel case",
         [] { (void)read<CollectAllOutput>(R"({"commandId":"c","success":true,"command":"collectAll"})"); }},
        {"batch without results", [] { (void)read<BatchResponse>(R"({"commandId":"b","success":true})"); }},
        {"batch with unknown code",
         [] { (void)read<BatchResponse>(R"({"commandId":"b","success":true,"results":[{"errorCode":"oops"}]})"); }},
        {"error with flat message",
         [] { (void)read<ErrorResponse>(R"({"commandId":"c","success":false,"error":"m"})"); }},
        {"query without command", [] { (void)read<QueryResponse>(R"({"commandId":"c","success":true})"); }},
        {"perform with text flag", [] { (void)read<PerformResponse>(R"({"commandId":"c","success":"yes"})"); }},
        {"not an object", [] { (void)read<MultiQueryResponse>(R"(["c"])"); }},
    };
    for (const auto& [name, refusal] : refusals) EXPECT_THROW(refusal(), json::DecodingError) << name;
}

} // namespace
} // namespace ulmark
