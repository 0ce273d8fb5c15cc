#include "TovikAutomationKit/AutomationVocabulary/GeneralPasteboardWriteClaim.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using Kind = json::DecodingError::Kind;

TEST(GeneralPasteboardWriteClaim, NeverNegative) {
    EXPECT_EQ(GeneralPasteboardWriteClaim::make(-1), std::nullopt);
    EXPECT_EQ(GeneralPasteboardWriteClaim::make(std::numeric_limits<std::int64_t>::min()), std::nullopt);
    ASSERT_TRUE(GeneralPasteboardWriteClaim::make(0));
    EXPECT_EQ(GeneralPasteboardWriteClaim::make(7), GeneralPasteboardWriteClaim::make(7));
    EXPECT_NE(GeneralPasteboardWriteClaim::make(7), GeneralPasteboardWriteClaim::make(8));

    const auto options = json::CoderOptions::bridge();
    const auto largest = GeneralPasteboardWriteClaim::make(std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(json::encode(*largest, options), R"({"changeCount":9223372036854775807})");
    EXPECT_EQ(json::decode<GeneralPasteboardWriteClaim>(R"({"changeCount":0})", options).changeCount(), 0);
    EXPECT_EQ(json::decode<GeneralPasteboardWriteClaim>(json::encode(*largest, options), options), *largest);

    using testing::expectRefused;
    expectRefused<GeneralPasteboardWriteClaim>({R"({"changeCount":-1})", Kind::dataCorrupted, "changeCount",
                                                "General pasteboard change count must be nonnegative"});
    expectRefused<GeneralPasteboardWriteClaim>({R"({})", Kind::keyNotFound, "changeCount"});
    expectRefused<GeneralPasteboardWriteClaim>(
        {R"({"changeCount":1.5})", Kind::dataCorrupted, "changeCount"});
}

} // namespace
} // namespace tovik::automation
