/*
 * Pins the JSON form of a capture scope, along with equality and raw enum names for scopes and
 * options. Documents are written out literally and compared with the encoder's whole output, so a
 * change of key name, key order or spacing fails here. Refused input is checked by error kind and
 * by the key at fault.
 */
#include <gtest/gtest.h>

#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureOptions.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureScope.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
const json::CoderOptions kScopeCoder = json::CoderOptions::plain();

// The other fields stay absent, so the result is the smallest scope of that kind.
CaptureScope scopeOfKind(CaptureScope::Kind kind) {
    CaptureScope scope;
    scope.kind = kind;
    return scope;
}

CaptureScope scopeFrom(const std::string& text) {
    return json::decode<CaptureScope>(text, kScopeCoder);
}

TEST(CaptureScopeTest, CodesOnlyThePresentFieldsAndReadsThemBack) {
    const CaptureScope frontmost = scopeOfKind(CaptureScope::Kind::frontmost);
    EXPECT_EQ(json::encode(frontmost, kScopeCoder), R"({"kind":"frontmost"})");
    EXPECT_EQ(scopeFrom(R"({"kind":"frontmost"})"), frontmost);

    // The keys stand in the order `encode` writes them, since this same text is compared with the
    // encoded scope below.
    const std::string window = R"({"kind":"window","windowId":42,"windowMutationIdentity":{"windowID":42,)"
                               R"("ownerProcessIdentifier":512,"ownerProcessStartIdentity":900,)"
                               R"("capturedBounds":[[100,80],[1280,800]]}})";
    const CaptureScope windowScope = scopeFrom(window);
    EXPECT_EQ(windowScope.windowId, 42u);
    ASSERT_TRUE(windowScope.windowMutationIdentity);
    // A rectangle is coded as origin then size: [[100,80],[1280,800]] is x 100, y 80, width 1280,
    // height 800.
    EXPECT_EQ(windowScope.windowMutationIdentity->capturedBounds, platform::Rect(100, 80, 1280, 800));
    EXPECT_EQ(json::encode(windowScope, kScopeCoder), window);

    // The unknown key `extra` is ignored, so a document with added keys can still be read.
    const CaptureScope region = scopeFrom(R"({"kind":"region","region":[[10,20],[300,200]],"extra":true})");
    EXPECT_EQ(region.region, platform::Rect(10, 20, 300, 200));
    // An explicit null reads the same as a missing key.
    EXPECT_EQ(scopeFrom(R"({"kind":"screen","screenIndex":null})"), scopeOfKind(CaptureScope::Kind::screen));
    EXPECT_EQ(scopeFrom(R"({"kind":"window","windowId":4294967295})").windowId, 4294967295u);
    // No value is checked: a region of negative width reads as written.
    EXPECT_EQ(scopeFrom(R"({"kind":"region","region":[[0,0],[-5,2]]})").region->size.width, -5);
}

TEST(CaptureScopeTest, RefusesUnknownKindsMissingKindsAndWindowIdsOutOfRange) {
    using Kind = json::DecodingError::Kind;
    // Each row gives a document, the expected error kind and the key it is reported for. The last
    // two lie just outside the 32-bit range, at -1 and 2^32.
    const testing::RefusedText rows[] = {
        {R"({"kind":"area"})", Kind::dataCorrupted, "kind"},
        {R"({})", Kind::keyNotFound, "kind"},
        {R"({"kind":"window","windowId":-1})", Kind::dataCorrupted, "windowId"},
        {R"({"kind":"window","windowId":4294967296})", Kind::dataCorrupted, "windowId"},
    };
    for (const auto& row : rows)
        testing::expectRefused<CaptureScope>(row);
}

TEST(CaptureScopeTest, EqualityAndRawValues) {
    CaptureScope named = scopeOfKind(CaptureScope::Kind::window);
    named.applicationIdentifier = "x";
    EXPECT_NE(named, scopeOfKind(CaptureScope::Kind::window));
    EXPECT_EQ(platform::fromRawValue<CaptureOptions::DiffStrategy>("quality"),
              CaptureOptions::DiffStrategy::quality);
    // Raw values are matched with case, so "Quality" names no strategy.
    EXPECT_FALSE(platform::fromRawValue<CaptureOptions::DiffStrategy>("Quality"));

    // The values are positional and must follow the member order of `CaptureOptions`.
    const CaptureOptions base{10,
                              2,
                              8,
                              1.5,
                              5,
                              800,
                              30,
                              std::nullopt,
                              false,
                              CaptureFocus::background,
                              std::nullopt,
                              CaptureOptions::DiffStrategy::fast,
                              std::nullopt};
    CaptureOptions capped = base;
    // A cap of 0 is a present value and must not compare equal to no cap.
    capped.maxMegabytes = 0;
    EXPECT_NE(base, capped);
    EXPECT_EQ(base, CaptureOptions(base));
}

} // namespace
} // namespace tovik::automation
