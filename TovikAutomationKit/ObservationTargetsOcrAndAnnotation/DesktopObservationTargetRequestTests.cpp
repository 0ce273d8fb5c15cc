#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CaptureEnginePreference.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/DesktopObservationTargetRequest.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using testing::decodingFailure;
using Target = DesktopObservationTargetRequest;

const json::CoderOptions kPlain = json::CoderOptions::plain();
constexpr const char* kOneKey = "Invalid number of keys found, expected one.";

TEST(DesktopObservationTargetRequestTest, EveryCaseHasItsWireForm) {
    struct Row {
        Target target;
        const char* json;
    };
    const Row rows[] = {
        {Target::screen(2), R"({"screen":{"index":2}})"},
        {Target::screen(std::nullopt), R"({"screen":{}})"},
        {Target::allScreens(), R"({"allScreens":{}})"},
        {Target::frontmost(), R"({"frontmost":{}})"},
        {Target::app("com.example.editor", WindowSelection::title("Notes")),
         R"({"app":{"identifier":"com.example.editor","window":{"title":{"_0":"Notes"}}}})"},
        {Target::app("Editor", std::nullopt), R"({"app":{"identifier":"Editor"}})"},
        {Target::pid(812, WindowSelection::id(4711)), R"({"pid":{"_0":812,"window":{"id":{"_0":4711}}}})"},
        {Target::pid(-1, WindowSelection::automatic()), R"({"pid":{"_0":-1,"window":{"automatic":{}}}})"},
        {Target::pid(812, WindowSelection::index(1)), R"({"pid":{"_0":812,"window":{"index":{"_0":1}}}})"},
        {Target::windowID(4294967295u), R"({"windowID":{"_0":4294967295}})"},
        {Target::area(platform::Rect(100, 200, 640, 480)), R"({"area":{"_0":[[100,200],[640,480]]}})"},
        {Target::menubar(), R"({"menubar":{}})"},
        {Target::menubarPopover({"Wi-Fi", "Battery"},
                                MenuBarPopoverOpenOptions{"Wi-Fi", 18446744073709551615u, true}),
         R"({"menubarPopover":{"hints":["Wi-Fi","Battery"],"openIfNeeded":{"clickHint":"Wi-Fi",)"
         R"("settleDelayNanoseconds":18446744073709551615,"useClickLocationAreaFallback":true}}})"},
        {Target::menubarPopover({}, std::nullopt), R"({"menubarPopover":{"hints":[]}})"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(json::encode(row.target, kPlain), row.json);
        EXPECT_EQ(json::decode<Target>(row.json, kPlain), row.target);
    }
}

TEST(DesktopObservationTargetRequestTest, DecodingIgnoresNonCaseKeysAndReadsNullAsAbsent) {
    EXPECT_EQ(json::decode<Target>(R"({"screen":{},"note":1})", kPlain), Target::screen(std::nullopt));
    const Target nullIndex = json::decode<Target>(R"({"screen":{"index":null}})", kPlain);
    EXPECT_EQ(nullIndex, Target::screen(std::nullopt));
    EXPECT_EQ(json::encode(nullIndex, kPlain), R"({"screen":{}})");
    EXPECT_EQ(json::decode<Target>(R"({"frontmost":{"x":1}})", kPlain), Target::frontmost());
    EXPECT_EQ(json::decode<Target>(R"({"app":{"identifier":"A","window":null}})", kPlain),
              Target::app("A", std::nullopt));
    EXPECT_EQ(json::decode<Target>(R"({"menubarPopover":{"hints":["x"],"openIfNeeded":null}})", kPlain),
              Target::menubarPopover({"x"}, std::nullopt));
}

TEST(DesktopObservationTargetRequestTest, DecodingRefusals) {
    using Kind = json::DecodingError::Kind;
    struct Row {
        const char* json;
        Kind kind;
    };
    const Row rows[] = {
        {R"({})", Kind::typeMismatch},
        {R"({"screen":{},"frontmost":{}})", Kind::typeMismatch},
        {R"({"frontmost":true})", Kind::typeMismatch},
        {R"({"app":{"window":{"automatic":{}}}})", Kind::keyNotFound},
        {R"({"pid":{"window":{"automatic":{}}}})", Kind::keyNotFound},
        {R"({"windowID":{"_0":-1}})", Kind::dataCorrupted},
        {R"({"windowID":{"_0":4294967296}})", Kind::dataCorrupted},
        {R"({"pid":{"_0":2147483648}})", Kind::dataCorrupted},
        {R"({"screen":{"index":9223372036854775808}})", Kind::dataCorrupted},
        {R"({"menubarPopover":{"hints":[],"openIfNeeded":{"useClickLocationAreaFallback":true}}})",
         Kind::keyNotFound},
        {R"({"menubarPopover":{"hints":[],"openIfNeeded":{"settleDelayNanoseconds":-1,)"
         R"("useClickLocationAreaFallback":true}}})",
         Kind::dataCorrupted},
        {R"({"menubarPopover":{}})", Kind::keyNotFound},
        {R"({"area":{"_0":[100,200,640,480]}})", Kind::typeMismatch},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        EXPECT_EQ(decodingFailure<Target>(row.json).kind(), row.kind);
    }
    EXPECT_EQ(decodingFailure<Target>("{}").debugDescription(), kOneKey);
    EXPECT_EQ(decodingFailure<Target>(R"({"screen":{},"frontmost":{}})").debugDescription(), kOneKey);
    EXPECT_EQ(decodingFailure<WindowSelection>(R"({"index":{"_0":1},"id":{"_0":1}})").debugDescription(),
              kOneKey);
}

TEST(DesktopObservationTargetRequestTest, ExactWindowIDIsPresentOnlyForPinnedWindows) {
    EXPECT_EQ(Target::windowID(7).exactWindowID(), 7u);
    EXPECT_EQ(Target::pid(812, WindowSelection::id(7)).exactWindowID(), 7u);
    EXPECT_EQ(Target::app("A", WindowSelection::id(9)).exactWindowID(), 9u);
    EXPECT_FALSE(Target::app("A", WindowSelection::title("7")).exactWindowID());
    EXPECT_FALSE(Target::app("A", std::nullopt).exactWindowID());
    EXPECT_FALSE(Target::pid(812, WindowSelection::index(7)).exactWindowID());
    EXPECT_FALSE(Target::pid(812, WindowSelection::automatic()).exactWindowID());
    EXPECT_FALSE(Target::frontmost().exactWindowID());
    EXPECT_FALSE(Target::area(platform::Rect(0, 0, 7, 7)).exactWindowID());
}

TEST(DesktopObservationTargetRequestTest, EqualityFollowsCaseAndPayload) {
    EXPECT_NE(Target::menubarPopover({"a", "b"}, std::nullopt),
              Target::menubarPopover({"b", "a"}, std::nullopt));
    EXPECT_NE(Target::screen(std::nullopt), Target::screen(0));
    EXPECT_NE(Target::app("A", std::nullopt), Target::app("A", WindowSelection::automatic()));
    EXPECT_NE(WindowSelection::index(1), WindowSelection::id(1));
    EXPECT_NE((MenuBarPopoverOpenOptions{std::nullopt, 0, false}), (MenuBarPopoverOpenOptions{"", 0, false}));
}

TEST(CaptureEnginePreferenceTest, TravelsAsItsExactRawText) {
    EXPECT_EQ(json::decode<CaptureEnginePreference>(R"("modern")", kPlain), CaptureEnginePreference::modern);
    EXPECT_EQ(json::encode(CaptureEnginePreference::auto_, kPlain), R"("auto")");
    EXPECT_EQ(decodingFailure<CaptureEnginePreference>(R"("Modern")").kind(),
              json::DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(decodingFailure<CaptureEnginePreference>(R"("sckit")").kind(),
              json::DecodingError::Kind::dataCorrupted);
    EXPECT_FALSE(platform::fromRawValue<CaptureEnginePreference>("Legacy"));
}

} // namespace
} // namespace tovik::automation
