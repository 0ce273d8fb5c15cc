#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/MouseMovementProfile.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;

const json::CoderOptions kPlain = json::CoderOptions::plain();
const HumanMouseProfileConfiguration kSeeded{1.5, 0.75, {0.1, 0.3}, 4, 0};

TEST(MouseMovementProfileTest, DecodesKindsAndDefaults) {
    const auto defaults = MouseMovementProfile::human(HumanMouseProfileConfiguration::default_);
    struct Case {
        const char* json;
        MouseMovementProfile expected;
    };
    const Case cases[] = {
        {R"({"kind":"human"})", defaults},
        {R"({"kind":"human","profile":null})", defaults},
        {R"({"kind":"linear"})", MouseMovementProfile::linear()},
        {R"({"kind":"linear","profile":{"jitterAmplitude":"ignored"}})", MouseMovementProfile::linear()},
        {R"({"kind":"human","profile":{"jitterAmplitude":1.5,"overshootProbability":0.75,)"
         R"("overshootFractionRange":[0.1,0.3],"settleRadius":4,"randomSeed":0}})",
         MouseMovementProfile::human(kSeeded)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        EXPECT_EQ(json::decode<MouseMovementProfile>(c.json, kPlain), c.expected);
    }
    const HumanMouseProfileConfiguration& d = HumanMouseProfileConfiguration::default_;
    EXPECT_EQ(d, (HumanMouseProfileConfiguration{0.35, 0.2, {0.02, 0.06}, 6.0, std::nullopt}));
}

TEST(MouseMovementProfileTest, EncodesKindAndProfile) {
    EXPECT_EQ(json::encode(MouseMovementProfile::linear(), kPlain), R"({"kind":"linear"})");
    EXPECT_EQ(json::encode(MouseMovementProfile::human(HumanMouseProfileConfiguration::default_), kPlain),
              R"({"kind":"human","profile":{"jitterAmplitude":0.35,"overshootProbability":0.2,)"
              R"("overshootFractionRange":[0.02,0.06],"settleRadius":6}})");
    const std::string seeded = json::encode(kSeeded, kPlain);
    EXPECT_NE(seeded.find(R"("randomSeed":0)"), std::string::npos);
    EXPECT_EQ(json::decode<HumanMouseProfileConfiguration>(seeded, kPlain), kSeeded);
    HumanMouseProfileConfiguration big = kSeeded;
    big.randomSeed = 18446744073709551615ULL;
    EXPECT_EQ(json::decode<HumanMouseProfileConfiguration>(json::encode(big, kPlain), kPlain), big);
}

TEST(MouseMovementProfileTest, EqualityIncludesTheSeed) {
    HumanMouseProfileConfiguration other = kSeeded;
    other.randomSeed = 1;
    EXPECT_NE(MouseMovementProfile::human(kSeeded), MouseMovementProfile::human(other));
    EXPECT_EQ(MouseMovementProfile::linear(), MouseMovementProfile::linear());
    EXPECT_NE(MouseMovementProfile::linear(), MouseMovementProfile::human(kSeeded));
}

TEST(MouseMovementProfileTest, RefusesUnknownKindsAndIncompleteProfiles) {
    const testing::RefusedText rows[] = {
        {R"({"kind":"Human"})", json::DecodingError::Kind::dataCorrupted, "kind",
         "Unknown MouseMovementProfile kind: Human"},
        {R"({"kind":"bezier"})", json::DecodingError::Kind::dataCorrupted, "kind",
         "Unknown MouseMovementProfile kind: bezier"},
        {R"({"profile":{}})", json::DecodingError::Kind::keyNotFound, "kind"},
        {R"({"kind":1})", json::DecodingError::Kind::typeMismatch, "kind"},
        {R"({"kind":"human","profile":{"jitterAmplitude":0.35,"overshootProbability":0.2,"settleRadius":6}})",
         json::DecodingError::Kind::keyNotFound, "overshootFractionRange"},
        {R"({"kind":"human","profile":{"jitterAmplitude":0.35,"overshootProbability":0.2,)"
         R"("overshootFractionRange":[0.06,0.02],"settleRadius":6}})",
         json::DecodingError::Kind::dataCorrupted, "overshootFractionRange",
         "Cannot initialize ClosedRange with a lowerBound (0.06) greater than upperBound (0.02)"},
        {R"({"kind":"human","profile":{"jitterAmplitude":0.35,"overshootProbability":0.2,)"
         R"("overshootFractionRange":[0.02],"settleRadius":6}})",
         json::DecodingError::Kind::valueNotFound, "Index 1"},
        {R"({"kind":"human","profile":{"jitterAmplitude":0.35,"overshootProbability":0.2,)"
         R"("overshootFractionRange":[0.02,0.06],"settleRadius":6,"randomSeed":-1}})",
         json::DecodingError::Kind::dataCorrupted, "randomSeed"},
    };
    for (const auto& row : rows) testing::expectRefused<MouseMovementProfile>(row);
    // Values themselves have no limits.
    EXPECT_NO_THROW(json::decode<HumanMouseProfileConfiguration>(
        R"({"jitterAmplitude":-1,"overshootProbability":7,"overshootFractionRange":[0.5,0.5],"settleRadius":-6})",
        kPlain));
}

} // namespace
} // namespace tovik::automation
