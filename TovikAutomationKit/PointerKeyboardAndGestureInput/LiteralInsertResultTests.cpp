#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/PointerKeyboardAndGestureInput/LiteralInsertResult.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using Kind = json::DecodingError::Kind;
using platform::testing::expectJsonEquals;
using testing::expectRefused;
const auto kPlain = json::CoderOptions::plain();

constexpr std::string_view kMinimal = R"({"outcome":"refused","clipboard_changed":false,
    "clipboard_cleanup":"not_needed","clipboard_ownership":"released","consumption":"unverified",
    "requires_fresh_observation":false})";

TEST(LiteralInsertResultTest, DefaultsWriteExactlyTheSixRequiredKeysAndReadBack) {
    const LiteralInsertResult result("refused");
    expectJsonEquals(json::encode(result, kPlain), kMinimal);
    const auto decoded = json::decode<LiteralInsertResult>(kMinimal, kPlain);
    EXPECT_EQ(json::encode(decoded, kPlain), json::encode(result, kPlain));
    EXPECT_FALSE(decoded.native_outcome.has_value());
    EXPECT_FALSE(decoded.target_receipt().has_value());
    EXPECT_FALSE(decoded.error.has_value());
}

TEST(LiteralInsertResultTest, FullResultRoundTripsWithSnakeCaseKeys) {
    LiteralInsertResult result("unknown",
                               DesktopActionOutcome::confirmedNoChange(DesktopActionOutcome::Route::local),
                               LiteralInsertReceipt(412, 9001, std::numeric_limits<std::uint64_t>::max()));
    result.clipboard_changed = true;
    result.clipboard_cleanup = "retained_unverified";
    result.clipboard_ownership = "reserved";
    result.consumption = "observed";
    result.requires_fresh_observation = true;
    result.error = LiteralInsertError("INSERTION_UNVERIFIED",
                                      "Cmd+V may still be pending. The previous clipboard was not restored.",
                                      "Inspect the exact receiver before another input; do not repeat the "
                                      "insertion blindly.",
                                      "pending paste");
    const std::string text = json::encode(result, kPlain);
    const std::string outcome = json::encode(*result.native_outcome, kPlain);
    expectJsonEquals(text, R"({"outcome":"unknown","native_outcome":)" + outcome + R"(,
        "target_receipt":{"pid":412,"window_id":9001,"process_start_identity_decimal":"18446744073709551615"},
        "clipboard_changed":true,"clipboard_cleanup":"retained_unverified","clipboard_ownership":"reserved",
        "consumption":"observed","requires_fresh_observation":true,
        "error":{"code":"INSERTION_UNVERIFIED",
                 "message":"Cmd+V may still be pending. The previous clipboard was not restored.",
                 "hint":"Inspect the exact receiver before another input; do not repeat the insertion blindly.",
                 "cause":"pending paste"}})");
    const auto decoded = json::decode<LiteralInsertResult>(text, kPlain);
    EXPECT_EQ(json::encode(decoded, kPlain), text);
    EXPECT_EQ(decoded.native_outcome, result.native_outcome);
    EXPECT_EQ(decoded.target_receipt()->process_start_identity_decimal(), "18446744073709551615");
    EXPECT_EQ(decoded.target_receipt()->pid(), 412);
    EXPECT_EQ(decoded.error->code(), "INSERTION_UNVERIFIED");
}

TEST(LiteralInsertResultTest, ErrorWithoutHintOrCauseWritesCodeAndMessageOnly) {
    const LiteralInsertError error(
        "CLIPBOARD_CLEANUP_FAILED",
        "The prior clipboard could not be restored; input delivery is reported separately.");
    const std::string text = json::encode(error, kPlain);
    expectJsonEquals(text, R"({"code":"CLIPBOARD_CLEANUP_FAILED",
        "message":"The prior clipboard could not be restored; input delivery is reported separately."})");
    const auto decoded = json::decode<LiteralInsertError>(text, kPlain);
    EXPECT_EQ(decoded.message(), error.message());
    EXPECT_FALSE(decoded.hint.has_value());
    EXPECT_FALSE(decoded.cause.has_value());
}

TEST(LiteralInsertResultTest, EveryRequiredKeyIsRequiredWithoutDefault) {
    const json::Value minimal = json::parse(kMinimal);
    for (const std::string key : {"outcome", "clipboard_changed", "clipboard_cleanup", "clipboard_ownership",
                                  "consumption", "requires_fresh_observation"}) {
        json::Value without = minimal;
        auto& members = *without.asObject();
        std::erase_if(members, [&](const json::Value::Member& member) { return member.key == key; });
        expectRefused<LiteralInsertResult>({json::write(without, kPlain), Kind::keyNotFound, key});
    }
    expectRefused<LiteralInsertReceipt>(
        {R"({"pid":1,"window_id":2})", Kind::keyNotFound, "process_start_identity_decimal"});
    expectRefused<LiteralInsertReceipt>({R"({"pid":1,"window_id":2,"process_start_identity_decimal":7})",
                                         Kind::typeMismatch, "process_start_identity_decimal"});
    expectRefused<LiteralInsertReceipt>(
        {R"({"pid":2147483648,"window_id":2,"process_start_identity_decimal":"7"})", Kind::dataCorrupted,
         "pid"});
    expectRefused<LiteralInsertError>({R"({"code":"X"})", Kind::keyNotFound, "message"});
}

} // namespace
} // namespace tovik::automation
