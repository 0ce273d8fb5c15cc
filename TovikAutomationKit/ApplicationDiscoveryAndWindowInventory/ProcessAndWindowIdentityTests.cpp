#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/BoundsTesting.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;

const json::CoderOptions kOptions = json::CoderOptions::plain();

template <typename T>
json::DecodingError decodingFailure(const std::string& text) {
    try {
        json::decode<T>(text, kOptions);
    } catch (const json::DecodingError& error) {
        return error;
    }
    ADD_FAILURE() << "decoded: " << text;
    return json::DecodingError::dataCorrupted({}, "none");
}

TEST(ApplicationProcessIdentityTest, LargestStartIdentityRoundTripsExactly) {
    const auto identity = json::decode<ApplicationProcessIdentity>(
        R"({"processIdentifier":-3,"processStartIdentity":18446744073709551615})", kOptions);
    EXPECT_EQ(identity.processIdentifier, -3);
    EXPECT_EQ(identity.processStartIdentity, std::numeric_limits<std::uint64_t>::max());
    EXPECT_EQ(json::encode(identity, kOptions),
              R"({"processIdentifier":-3,"processStartIdentity":18446744073709551615})");
}

TEST(ApplicationProcessIdentityTest, RefusesMissingNullAndOutOfRangeFields) {
    struct Case {
        const char* text;
        json::DecodingError::Kind kind;
        const char* key;
    };
    const Case cases[] = {
        {R"({"processIdentifier":1})", json::DecodingError::Kind::keyNotFound, "processStartIdentity"},
        {R"({"processStartIdentity":1})", json::DecodingError::Kind::keyNotFound, "processIdentifier"},
        {R"({"processIdentifier":1,"processStartIdentity":null})", json::DecodingError::Kind::valueNotFound,
         "processStartIdentity"},
        {R"({"processIdentifier":1,"processStartIdentity":-1})", json::DecodingError::Kind::dataCorrupted,
         "processStartIdentity"},
        {R"({"processIdentifier":2147483648,"processStartIdentity":1})", json::DecodingError::Kind::dataCorrupted,
         "processIdentifier"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const json::DecodingError error = decodingFailure<ApplicationProcessIdentity>(c.text);
        EXPECT_EQ(error.kind(), c.kind);
        if (c.kind == json::DecodingError::Kind::keyNotFound) {
            ASSERT_TRUE(error.key().has_value());
            EXPECT_EQ(error.key()->stringValue, c.key);
        } else {
            ASSERT_FALSE(error.codingPath().empty());
            EXPECT_EQ(error.codingPath().back().stringValue, c.key);
        }
    }
}

TEST(ApplicationProcessIdentityTest, IgnoresUnknownKeys) {
    const auto identity = json::decode<ApplicationProcessIdentity>(
        R"({"processIdentifier":501,"processStartIdentity":7,"bundle":"x"})", kOptions);
    EXPECT_EQ(identity, (ApplicationProcessIdentity{501, 7}));
}

TEST(WindowMutationIdentityTest, OptionalMembersAreOmittedWhenAbsent) {
    const auto identity = json::decode<WindowMutationIdentity>(
        R"({"windowID": 7, "ownerProcessIdentifier": 501, "ownerProcessStartIdentity": 1})", kOptions);
    EXPECT_FALSE(identity.capturedBounds.has_value());
    EXPECT_FALSE(identity.isMinimized.has_value());
    EXPECT_EQ(json::encode(identity, kOptions),
              R"({"windowID":7,"ownerProcessIdentifier":501,"ownerProcessStartIdentity":1})");

    const auto nulls = json::decode<WindowMutationIdentity>(
        R"({"windowID":7,"ownerProcessIdentifier":501,"ownerProcessStartIdentity":1,"capturedBounds":null,)"
        R"("isMinimized":null})",
        kOptions);
    EXPECT_EQ(nulls, identity);
}

TEST(WindowMutationIdentityTest, BoundsAndMinimizedStateRoundTrip) {
    const WindowMutationIdentity identity{12, 77, 99, platform::Rect(10, 20.5, 300, 200), false};
    const std::string text = json::encode(identity, kOptions);
    expectJsonEquals(text, R"({"windowID":12,"ownerProcessIdentifier":77,"ownerProcessStartIdentity":99,)"
                           R"("capturedBounds":[[10,20.5],[300,200]],"isMinimized":false})");
    EXPECT_EQ(json::decode<WindowMutationIdentity>(text, kOptions), identity);
}

TEST(WindowMutationIdentityTest, RequiredFieldsAreRequired) {
    for (const char* key : {"windowID", "ownerProcessIdentifier", "ownerProcessStartIdentity"}) {
        SCOPED_TRACE(key);
        std::string text = R"({"windowID":1,"ownerProcessIdentifier":2,"ownerProcessStartIdentity":3})";
        const std::string member = std::string("\"") + key + "\":";
        const std::size_t at = text.find(member);
        text.replace(at + member.size(), 1, "null");
        const json::DecodingError error = decodingFailure<WindowMutationIdentity>(text);
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::valueNotFound);
    }
}

TEST(WindowMutationIdentityTest, MinimizedStateChangesEqualityButNotTheStableReceipt) {
    const WindowMutationIdentity source{7, 501, 1, platform::Rect(0, 0, 100, 50), std::nullopt};
    const WindowMutationIdentity minimized = source.withMinimizedState(true);
    EXPECT_EQ(minimized.isMinimized, std::optional<bool>(true));
    EXPECT_NE(minimized, source);
    EXPECT_TRUE(minimized.hasSameStableReceipt(source));
    EXPECT_NE(minimized.withMinimizedState(false), minimized);
}

TEST(WindowMutationIdentityTest, StableReceiptComparesWindowOwnerAndBounds) {
    const WindowMutationIdentity base{7, 501, 1, platform::Rect(0, 0, 100, 50), true};
    struct Case {
        const char* name;
        WindowMutationIdentity other;
        bool same;
    };
    const Case cases[] = {
        {"identical but restored", {7, 501, 1, platform::Rect(0, 0, 100, 50), false}, true},
        {"same area written from the other corner",
         {7, 501, 1, platform::Rect(100, 50, -100, -50), true},
         false},
        {"bounds absent", {7, 501, 1, std::nullopt, true}, false},
        {"bounds moved", {7, 501, 1, platform::Rect(1, 0, 100, 50), true}, false},
        {"other window", {8, 501, 1, platform::Rect(0, 0, 100, 50), true}, false},
        {"other owner", {7, 502, 1, platform::Rect(0, 0, 100, 50), true}, false},
        {"other generation", {7, 501, 2, platform::Rect(0, 0, 100, 50), true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base.hasSameStableReceipt(c.other), c.same);
        EXPECT_EQ(c.other.hasSameStableReceipt(base), c.same);
    }
    const WindowMutationIdentity noBounds{7, 501, 1, std::nullopt, std::nullopt};
    EXPECT_TRUE(noBounds.hasSameStableReceipt(WindowMutationIdentity{7, 501, 1, std::nullopt, true}));
}

// Captured bounds agree in origin and size as recorded, in equality and in the stable receipt
// alike: the mirror of a frame is not the frame that was pinned.
TEST(WindowMutationIdentityTest, CapturedBoundsCompareExactly) {
    for (const platform::testing::BoundsPair& pair :
         platform::testing::exactBoundsPairs(platform::Rect(0, 20, 300, 200))) {
        SCOPED_TRACE(pair.name);
        const WindowMutationIdentity recorded{7, 501, 1, pair.recorded, false};
        const WindowMutationIdentity presented{7, 501, 1, pair.presented, false};
        EXPECT_EQ(recorded.hasSameStableReceipt(presented), pair.exactlyEqual);
        EXPECT_EQ(presented.hasSameStableReceipt(recorded), pair.exactlyEqual);
        EXPECT_EQ(recorded == presented, pair.exactlyEqual);
        EXPECT_EQ(presented.withMinimizedState(true).hasSameStableReceipt(recorded), pair.exactlyEqual);
        EXPECT_NE(presented.withMinimizedState(true), recorded);
    }
}

TEST(WindowMutationIdentityTest, ProcessIdentityIsTheOwnerGeneration) {
    const WindowMutationIdentity window{7, 501, 123456789, std::nullopt, std::nullopt};
    EXPECT_EQ(window.processIdentity(), (ApplicationProcessIdentity{501, 123456789}));
    EXPECT_NE(window.processIdentity(), (ApplicationProcessIdentity{501, 123456790}));
}

} // namespace
} // namespace tovik::automation
