/*
 * Pins down the stored JSON form of a scope, the decoding errors callers can see, and the rules
 * for equality and process identity. The round-trip test checks both directions against literal
 * text, so a change that would make existing files unreadable fails here.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/DesktopOperationLanes/DesktopOperationScope.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
const json::CoderOptions kOptions = json::CoderOptions::plain();

// The start identity is 2^53 + 1, which a double cannot hold. If the JSON path went through
// floating point it would come back as 9007199254740992 and the comparisons would fail.
const WindowMutationIdentity kWindow{47, 812, 9007199254740993ULL, platform::Rect(1, 2, 3, 4), true};

TEST(DesktopOperationScopeTest, EveryScopeRoundTripsThroughItsOneKeyObject) {
    struct Case {
        DesktopOperationScope scope;
        const char* json;
    };
    // The process case takes a negative identifier and the largest unsigned 64-bit value, so a
    // signed or narrower conversion of either field shows up.
    const Case cases[] = {
        {DesktopOperationScope::global(), R"({"global":{}})"},
        {DesktopOperationScope::process({-5, 18446744073709551615ULL}),
         R"({"process":{"_0":{"processIdentifier":-5,"processStartIdentity":18446744073709551615}}})"},
        {DesktopOperationScope::window(kWindow),
         R"({"window":{"_0":{"windowID":47,"ownerProcessIdentifier":812,)"
         R"("ownerProcessStartIdentity":9007199254740993,"capturedBounds":[[1,2],[3,4]],"isMinimized":true}}})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const std::string text = json::encode(c.scope, kOptions);
        platform::testing::expectJsonEquals(text, c.json);
        EXPECT_EQ(json::decode<DesktopOperationScope>(text, kOptions), c.scope);
    }
}

TEST(DesktopOperationScopeTest, DecodingNeedsExactlyOneVariantKey) {
    // An unknown key beside a known one is ignored, so the object still counts as having one
    // variant.
    EXPECT_EQ(json::decode<DesktopOperationScope>(R"({"global":{},"note":1})", kOptions),
              DesktopOperationScope::global());
    // Three ways to miss the count of one: no keys, only an unknown key, and two known keys whose
    // payloads are each complete.
    for (const char* text :
         {"{}", R"({"note":{}})",
          R"({"process":{"_0":{"processIdentifier":1,"processStartIdentity":2}},)"
          R"("window":{"_0":{"windowID":1,"ownerProcessIdentifier":1,"ownerProcessStartIdentity":2}}})"}) {
        SCOPED_TRACE(text);
        try {
            json::decode<DesktopOperationScope>(text, kOptions);
            ADD_FAILURE() << "decoded";
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), json::DecodingError::Kind::typeMismatch);
            EXPECT_EQ(error.debugDescription(), "Invalid number of keys found, expected one.");
        }
    }
}

TEST(DesktopOperationScopeTest, PayloadFailuresArePassedOn) {
    try {
        // The variant key is valid but its payload lacks the second field; the error must name
        // that inner field rather than be replaced by one about the scope.
        json::decode<DesktopOperationScope>(R"({"process":{"_0":{"processIdentifier":1}}})", kOptions);
        ADD_FAILURE() << "decoded";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::keyNotFound);
        // Stops the test here if no key is set, because the next line dereferences it.
        ASSERT_TRUE(error.key().has_value());
        EXPECT_EQ(error.key()->stringValue, "processStartIdentity");
    }
    try {
        // Even the case without a payload needs an object as its value, so an array is refused.
        json::decode<DesktopOperationScope>(R"({"global":[]})", kOptions);
        ADD_FAILURE() << "decoded";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::typeMismatch);
    }
}

TEST(DesktopOperationScopeTest, EqualityAndProcessIdentity) {
    EXPECT_EQ(DesktopOperationScope::process({1, 2}), DesktopOperationScope::process({1, 2}));
    EXPECT_NE(DesktopOperationScope::process({1, 2}), DesktopOperationScope::process({1, 3}));
    EXPECT_NE(DesktopOperationScope::window(kWindow), DesktopOperationScope::window(kWindow.withMinimizedState(false)));
    // Differs from the constant only in having no bounds, which shows that captured bounds take
    // part in equality.
    WindowMutationIdentity unbounded = kWindow;
    unbounded.capturedBounds.reset();
    EXPECT_NE(DesktopOperationScope::window(kWindow), DesktopOperationScope::window(unbounded));
    // A process scope holding zeros is still a different variant from global.
    EXPECT_NE(DesktopOperationScope::global(), DesktopOperationScope::process({0, 0}));

    EXPECT_EQ(DesktopOperationScope::global().processIdentity(), std::nullopt);
    EXPECT_EQ(DesktopOperationScope::process({1, 2}).processIdentity(), (ApplicationProcessIdentity{1, 2}));
    // The result is built from the owner's 812 and its start identity, not from the window's own
    // number, 47.
    EXPECT_EQ(DesktopOperationScope::window(kWindow).processIdentity(),
              (ApplicationProcessIdentity{812, 9007199254740993ULL}));
}

} // namespace
} // namespace tovik::automation
