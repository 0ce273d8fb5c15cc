#include "Ulmark/AccessibilityCommandLayer/AXResponse.hpp"

#include <gtest/gtest.h>

#include "Ulmark/AccessibilityCommandLayer/AXElementData.hpp"
#include "Ulmark/AccessibilityCommandLayer/DecodingFailure.hpp"
#include "Ulmark/AccessibilityCommandLayer/TextPayload.hpp"

namespace ulmark {
namespace {

namespace json = platform::json;
using Logs = std::vector<std::string>;

TEST(AXResponse, ASuccessAnswersItsPayloadAndLogsAndNoError) {
    const AXResponse bare = AXResponse::successResponse(std::nullopt);
    EXPECT_EQ(bare.status(), "success");
    EXPECT_FALSE(bare.payload().has_value());
    EXPECT_FALSE(bare.error().has_value());
    EXPECT_FALSE(bare.logs().has_value());

    const AXResponse full = AXResponse::successResponse(AnyCodable("done"), Logs{"one", "two"});
    EXPECT_EQ(full.status(), "success");
    EXPECT_EQ(full.payload(), AnyCodable("done"));
    EXPECT_FALSE(full.error().has_value());
    EXPECT_EQ(full.logs(), (Logs{"one", "two"}));
    EXPECT_TRUE(full.is<AXResponse::Success>());
}

TEST(AXResponse, AnErrorAnswersItsMessageCodeAndLogsAndNoPayload) {
    const AXResponse response =
        AXResponse::errorResponse("No element matched", AXErrorCode::elementNotFound, Logs{"searched"});
    EXPECT_EQ(response.status(), "error");
    EXPECT_FALSE(response.payload().has_value());
    EXPECT_EQ(response.error(), (AXResponse::ErrorInfo{"No element matched", AXErrorCode::elementNotFound}));
    EXPECT_EQ(response.logs(), (Logs{"searched"}));
    EXPECT_FALSE(AXResponse::errorResponse("x", AXErrorCode::timeout).logs().has_value());
    ASSERT_NE(response.as<AXResponse::Error>(), nullptr);
    EXPECT_EQ(response.as<AXResponse::Error>()->code, AXErrorCode::elementNotFound);
}

TEST(AXResponse, APayloadRecordTravelsAsItsOwnJson) {
    const AXResponse response = AXResponse::successResponse(AnyCodable(TextPayload{"Hello"}));
    EXPECT_EQ(json::encode(*response.payload(), json::CoderOptions::plain()), R"({"text":"Hello"})");
    AXElementData data;
    data.role = "AXButton";
    EXPECT_EQ(json::encode(AnyCodable(data), json::CoderOptions::plain()), R"({"role":"AXButton"})");
}

TEST(AXErrorCode, RawValuesAreTheSnakeCaseTextsMatchedExactly) {
    const std::pair<AXErrorCode, std::string_view> table[] = {
        {AXErrorCode::elementNotFound, "element_not_found"},
        {AXErrorCode::actionFailed, "action_failed"},
        {AXErrorCode::attributeNotFound, "attribute_not_found"},
        {AXErrorCode::invalidCommand, "invalid_command"},
        {AXErrorCode::unknownCommand, "unknown_command"},
        {AXErrorCode::internalError, "internal_error"},
        {AXErrorCode::permissionDenied, "permission_denied"},
        {AXErrorCode::invalidParameter, "invalid_parameter"},
        {AXErrorCode::timeout, "timeout"},
        {AXErrorCode::observationFailed, "observation_failed"},
        {AXErrorCode::applicationNotFound, "application_not_found"},
        {AXErrorCode::batchOperationFailed, "batch_operation_failed"},
        {AXErrorCode::actionNotSupported, "action_not_supported"},
    };
    ASSERT_EQ(platform::allCases<AXErrorCode>().size(), std::size(table));
    for (std::size_t i = 0; i < std::size(table); ++i) {
        const auto& [code, raw] = table[i];
        EXPECT_EQ(platform::allCases<AXErrorCode>()[i], code);
        EXPECT_EQ(platform::rawValue(code), raw);
        EXPECT_EQ(platform::fromRawValue<AXErrorCode>(raw), code);
        EXPECT_EQ(json::encode(code, json::CoderOptions::plain()), "\"" + std::string(raw) + "\"");
    }
    EXPECT_EQ(platform::fromRawValue<AXErrorCode>("Timeout"), std::nullopt);
    EXPECT_EQ(platform::fromRawValue<AXErrorCode>("element-not-found"), std::nullopt);
    EXPECT_EQ(platform::fromRawValue<AXErrorCode>("elementNotFound"), std::nullopt);
    EXPECT_EQ(testing::decodingFailure<AXErrorCode>("\"TIMEOUT\""),
              "dataCorrupted at : Cannot initialize AXErrorCode from invalid String value TIMEOUT");
}

} // namespace
} // namespace ulmark
