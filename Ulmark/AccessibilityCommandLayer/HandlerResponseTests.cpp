#include "Ulmark/AccessibilityCommandLayer/HandlerResponse.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Testing/JsonTesting.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;

template <typename T> std::string written(const T& value) { return json::encode(value, json::CoderOptions::plain()); }
template <typename T> T read(std::string_view text) { return json::decode<T>(text, json::CoderOptions::plain()); }

TEST(HandlerResponse, WritesWhatItHoldsAndTellsFailureByTheErrorAlone) {
    struct Row {
        std::string name;
        HandlerResponse response;
        std::string json;
        bool succeeded;
    };
    const std::vector<Row> rows = {
        {"failure", HandlerResponse::failure("nope"), R"({"error":"nope"})", false},
        {"from error",
         HandlerResponse(AXResponse::errorResponse("late", AXErrorCode::timeout, std::vector<std::string>{"l1"})),
         R"({"error":"late","errorCode":"timeout"})", false},
        {"from bare success", HandlerResponse(AXResponse::successResponse(std::nullopt)), "{}", true},
        {"from success",
         HandlerResponse(AXResponse::successResponse(AnyCodable(AnyCodable::Map{{"message", AnyCodable("ok")}}),
                                                     std::vector<std::string>{"l1"})),
         R"({"data":{"message":"ok"}})", true},
        {"code only", HandlerResponse(std::nullopt, std::nullopt, AXErrorCode::internalError),
         R"({"errorCode":"internal_error"})", true},
        {"success", HandlerResponse::success(AnyCodable(std::int64_t{3})), R"({"data":3})", true},
    };
    for (const auto& row : rows) {
        platform::testing::expectJsonEquals(written(row.response), row.json);
        EXPECT_EQ(row.response.succeeded(), row.succeeded) << row.name;
        EXPECT_EQ(row.response.failed(), !row.succeeded) << row.name;
    }
}

TEST(HandlerResponse, ReadsOptionalKeysAndRefusesUnknownCodes) {
    const auto empty = read<HandlerResponse>("{}");
    EXPECT_FALSE(empty.data.has_value());
    EXPECT_FALSE(empty.error.has_value());
    EXPECT_FALSE(empty.errorCode.has_value());
    const auto full = read<HandlerResponse>(R"({"data":[1,"a"],"error":null,"errorCode":"action_not_supported","x":1})");
    EXPECT_EQ(written(*full.data), R"([1,"a"])");
    EXPECT_FALSE(full.error.has_value());
    EXPECT_EQ(full.errorCode, AXErrorCode::actionNotSupported);
    for (const char* bad : {R"({"errorCode":"Timeout"})", R"({"errorCode":"action-failed"})", "[]"})
        EXPECT_THROW(read<HandlerResponse>(bad), json::DecodingError) << bad;
}

TEST(DetailedError, RequiresCodeAndMessage) {
    platform::testing::expectJsonEquals(written(DetailedError{7, "broke", std::nullopt}),
                                        R"({"code":7,"message":"broke"})");
    EXPECT_EQ(written(DetailedError{7, "broke", "disk"}), R"({"code":7,"message":"broke","underlyingError":"disk"})");
    const auto back = read<DetailedError>(R"({"code":-2,"message":"m","underlyingError":null})");
    EXPECT_EQ(back.code, -2);
    EXPECT_EQ(back.underlyingError, std::nullopt);
    for (const char* bad : {R"({"message":"m"})", R"({"code":1})", R"({"code":1.5,"message":"m"})",
                            R"({"code":"1","message":"m"})"})
        EXPECT_THROW(read<DetailedError>(bad), json::DecodingError) << bad;
}

} // namespace
} // namespace ulmark
