/*
 * Checks both directions a target travels: from a listed window through make, printing and
 * decoding, and from a returned target to the identity a mutation is pinned to. Refusals are
 * compared by their whole text, which the helpers at the top build from literals of their own. The
 * window tables start from one good value, window() or listedWindow(), and alter a fresh copy in
 * each row, so no change carries over to the next.
 */
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementTarget.hpp"

#include <gtest/gtest.h>

#include "Platform/Core/Text/Describe.hpp"
#include "Platform/Testing/BoundsTesting.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ManagementError.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ReplyCoding.hpp"

namespace zef::client {
namespace {

using tovik::automation::ServiceWindowInfo;
using tovik::automation::WindowMutationIdentity;

// Written out here although the code takes the sentence from FreshObservationHint, so a changed
// hint makes these tests fail.
constexpr const char* kListAgain = "List the running applications again (`apps`) and retry with the target it gives.";
constexpr const char* kListWindowsAgain =
    "List the application's windows again (`windows`) and retry with the target it gives.";

// The refusal of a window target that lacks `member`.
std::string missingWindowMember(const std::string& member) {
    return "The target has no " + member +
           ": a window request takes the whole target windows prints for the window (window_id, bounds and "
           "is_minimized beside the pid and process_start_identity_decimal). " + kListWindowsAgain;
}

// The refusal of a bounds number the listing never prints.
std::string boundsRefusal(const std::string& member, const std::string& value, const std::string& rule) {
    return "The bounds " + member + " " + value + " is not one windows prints: " + rule + ". " + kListWindowsAgain;
}

// The refusal of a start identity the listing never prints, naming it.
std::string startIdentityRefusal(const std::string& decimal) {
    return "The process_start_identity_decimal \"" + decimal +
           "\" is not one apps prints: decimal digits from 1 to 18446744073709551615, without a sign, a space or a "
           "leading zero. " + kListAgain;
}

std::string pidRefusal(std::int32_t pid) {
    return "The pid " + std::to_string(pid) +
           " names no application: a pid is a whole number from 1 to 2147483647, as apps prints it. " + kListAgain;
}
// Turns a call into its refusal text, or into "accepted" when it returns, so one comparison covers
// both kinds of row. Only ManagementError is caught; any other exception escapes and fails the
// test instead of passing for a refusal.
std::string refusalOf(const auto& call) {
    try {
        call();
    } catch (const ManagementError& error) {
        return error.message();
    }
    return "accepted";
}

ManagementTarget application(std::int32_t pid, std::string decimal) { return ManagementTarget{pid, std::move(decimal), std::nullopt, std::nullopt, std::nullopt}; }

// The good window target the rows alter. Its negative y is allowed, since only the extents must be
// positive.
ManagementTarget window() {
    return ManagementTarget{501, "1700000000123456", 77, Bounds(10, -20, 640, 480), false};
}

TEST(ManagementTarget, OnlyAPositivePidAndACanonicalNonZeroStartIdentityNameAProcess) {
    struct Case {
        std::int32_t pid;
        const char* decimal;
        bool accepted;
    };
    // 18446744073709551615 is the top of an unsigned 64-bit number, and one more is refused rather
    // than wrapped to 0. Forms such as 007, +7 and " 7" are refused although a lenient parser
    // would read them as 7. The last row has a bad pid and a bad decimal, and the refusal must
    // name the pid.
    const Case cases[] = {
        {42, "18446744073709551615", true}, {42, "1", true},       {42, "0", false},     {42, "007", false},
        {42, "+7", false},                  {42, " 7", false},     {42, "7 ", false},    {42, "-7", false},
        {42, "", false},                    {42, "18446744073709551616", false},        {42, "7a", false},
        {0, "7", false},                    {-1, "7", false},      {-2147483647 - 1, "007", false},
    };
    for (const Case& c : cases) {
        const ManagementTarget target = application(c.pid, c.decimal);
        // The pid is checked first; each refusal names the member at fault and what it must be.
        const std::string refusal = c.pid < 1 ? pidRefusal(c.pid) : startIdentityRefusal(c.decimal);
        EXPECT_EQ(refusalOf([&] { (void)target.processIdentity(); }), c.accepted ? "accepted" : refusal)
            << c.pid << " '" << c.decimal << "'";
    }
    // The top value must arrive with every digit intact; passed through a double it would round to
    // 18446744073709551616.
    const auto identity = application(42, "18446744073709551615").processIdentity();
    EXPECT_EQ(identity.processIdentifier, 42);
    EXPECT_EQ(identity.processStartIdentity, 18446744073709551615ULL);
}

TEST(ManagementTarget, AWindowNeedsItsIdInRangeBoundsOfPositiveSizeAndTheMinimizedFlag) {
    struct Case {
        const char* name;
        void (*alter)(ManagementTarget&);
        std::string refusal;
    };
    // The limits are tried from both sides: window id 4294967295 passes and 4294967296 does not, a
    // size of 0.5 passes and 0 does not. The infinite and not-a-number rows take their expected
    // number text from describe, which the code also uses for values it cannot print as whole
    // numbers.
    const Case cases[] = {
        {"as listed", [](ManagementTarget&) {}, "accepted"},
        {"largest window id", [](ManagementTarget& t) { t.windowID = 4294967295; }, "accepted"},
        {"negative origin, fractional size", [](ManagementTarget& t) { t.bounds = Bounds(-3000, -5, 0.5, 0.5); },
         "accepted"},
        {"window id 0", [](ManagementTarget& t) { t.windowID = 0; },
         "The window_id 0 names no window: a window_id is a whole number from 1 to 4294967295, as windows prints "
         "it. " + std::string(kListWindowsAgain)},
        {"window id 2^32", [](ManagementTarget& t) { t.windowID = 4294967296; },
         "The window_id 4294967296 names no window: a window_id is a whole number from 1 to 4294967295, as windows "
         "prints it. " + std::string(kListWindowsAgain)},
        {"no window id", [](ManagementTarget& t) { t.windowID.reset(); }, missingWindowMember("window_id")},
        {"no bounds", [](ManagementTarget& t) { t.bounds.reset(); }, missingWindowMember("bounds")},
        {"no minimized flag", [](ManagementTarget& t) { t.isMinimized.reset(); }, missingWindowMember("is_minimized")},
        {"width 0", [](ManagementTarget& t) { t.bounds->width = 0; },
         boundsRefusal("width", "0", "width must be a finite number greater than 0")},
        {"negative height", [](ManagementTarget& t) { t.bounds->height = -1; },
         boundsRefusal("height", "-1", "height must be a finite number greater than 0")},
        {"fractional negative width", [](ManagementTarget& t) { t.bounds->width = -0.5; },
         boundsRefusal("width", "-0.5", "width must be a finite number greater than 0")},
        {"infinite x", [](ManagementTarget& t) { t.bounds->x = HUGE_VAL; },
         boundsRefusal("x", platform::text::describe(HUGE_VAL), "x must be a finite number")},
        {"not a number y", [](ManagementTarget& t) { t.bounds->y = std::nan(""); },
         boundsRefusal("y", platform::text::describe(std::nan("")), "y must be a finite number")},
        {"bad start identity first", [](ManagementTarget& t) {
             // Two members are spoiled at once to show the order: windowIdentity resolves the
             // process first, so the window_id of 0 is never reached.
             t.processStartIdentityDecimal = "007";
             t.windowID = 0;
         },
         startIdentityRefusal("007")},
    };
    for (const Case& c : cases) {
        ManagementTarget target = window();
        c.alter(target);
        EXPECT_EQ(refusalOf([&] { (void)target.windowIdentity(); }), c.refusal) << c.name;
    }
    const WindowMutationIdentity identity = window().windowIdentity();
    EXPECT_EQ(identity, (WindowMutationIdentity{77, 501, 1700000000123456ULL, platform::Rect(10, -20, 640, 480), false}));
}

// A listed window whose identity agrees with it in window id and bounds and names owner 4242, the
// pid the tests pass to make. The half in 800.5 and the largest start identity would show rounding
// on the way.
ServiceWindowInfo listedWindow() {
    ServiceWindowInfo item;
    item.windowID = 9001;
    item.title = "Slider";
    item.bounds = platform::Rect(100, 200, 800.5, 600);
    item.isMinimized = true;
    item.mutationIdentity = WindowMutationIdentity{9001, 4242, 18446744073709551615ULL, item.bounds, true};
    return item;
}

TEST(ManagementTarget, AListedWindowBecomesATargetThatPassesBackUnchanged) {
    const auto target = ManagementTarget::make(listedWindow(), 4242);
    ASSERT_TRUE(target.has_value());
    const std::string printed = encodeReply(*target);
    // The exact text is compared, so the key order counts too. Whole bounds print without a
    // fraction and 800.5 keeps its half, while the start identity is quoted, out of reach of a
    // reader that holds numbers as doubles.
    EXPECT_EQ(printed, R"({"pid":4242,"process_start_identity_decimal":"18446744073709551615","window_id":9001,)"
                       R"("bounds":{"x":100,"y":200,"width":800.5,"height":600},"is_minimized":true})");

    // The text is decoded as if handed back unchanged, and the identity pinned from it must match
    // the listed one in bounds and process.
    const auto returned = platform::json::decode<ManagementTarget>(printed, platform::json::CoderOptions::plain());
    EXPECT_EQ(returned, *target);
    const WindowMutationIdentity identity = returned.windowIdentity();
    EXPECT_EQ(identity.capturedBounds, listedWindow().bounds);
    EXPECT_EQ(identity.processIdentity(), listedWindow().mutationIdentity->processIdentity());
}

TEST(ManagementTarget, AWindowThatCannotBePinnedExactlyHasNoTarget) {
    struct Case {
        const char* name;
        void (*alter)(ServiceWindowInfo&);
    };
    // The pid passed to make stays 4242, so the other-owner row fails on the identity's 4243. In
    // the last row a captured width of 800 against a listed 800.5 is already enough to yield no
    // target.
    const Case cases[] = {
        {"no identity", [](ServiceWindowInfo& w) { w.mutationIdentity.reset(); }},
        {"other owner", [](ServiceWindowInfo& w) { w.mutationIdentity->ownerProcessIdentifier = 4243; }},
        {"other window", [](ServiceWindowInfo& w) { w.mutationIdentity->windowID = 9002; }},
        {"no captured bounds", [](ServiceWindowInfo& w) { w.mutationIdentity->capturedBounds.reset(); }},
        {"other captured bounds",
         [](ServiceWindowInfo& w) { w.mutationIdentity->capturedBounds = platform::Rect(100, 200, 800, 600); }},
    };
    for (const Case& c : cases) {
        ServiceWindowInfo item = listedWindow();
        c.alter(item);
        EXPECT_EQ(ManagementTarget::make(item, 4242), std::nullopt) << c.name;
    }
}

// The listed bounds must be the captured ones in origin and size as written, not merely the
// same area: a target printed from the mirror would carry other numbers than the host pinned.
TEST(ManagementTarget, CapturedBoundsMustEqualTheListedBoundsExactly) {
    // Each pair states whether its rectangles count as exactly equal, and make must agree by
    // giving a target or none. Owner and window id stay right, so the bounds alone decide.
    for (const platform::testing::BoundsPair& pair :
         platform::testing::exactBoundsPairs(platform::Rect(0, 200, 800.5, 600))) {
        SCOPED_TRACE(pair.name);
        ServiceWindowInfo item = listedWindow();
        item.mutationIdentity->capturedBounds = pair.recorded;
        item.bounds = pair.presented;
        EXPECT_EQ(ManagementTarget::make(item, 4242).has_value(), pair.exactlyEqual);
    }
}

TEST(ManagementTarget, AnApplicationTargetIsWrittenWithTwoKeysAndDecodingChecksTypes) {
    platform::testing::expectJsonEquals(encodeReply(application(7, "123")),
                                        R"({"pid":7,"process_start_identity_decimal":"123"})");
    const auto options = platform::json::CoderOptions::plain();
    // A null window_id reads as absent, so this equals the plain application target.
    const auto decoded = platform::json::decode<ManagementTarget>(
        R"({"pid":7,"process_start_identity_decimal":"123","window_id":null})", options);
    EXPECT_EQ(decoded, application(7, "123"));
    // In turn: a key of another name, a pid one above the 32-bit maximum, a start identity given
    // as a number, no pid at all, and bounds with only an x. These fail during decoding; a value
    // of the right type but out of range, such as pid 0, is left to processIdentity.
    for (const char* text :
         {R"({"pid":7,"process_start_identity_decimal":"123","window_id":null,"other":[]})",
          R"({"pid":2147483648,"process_start_identity_decimal":"1"})",
          R"({"pid":7,"process_start_identity_decimal":123})", R"({"process_start_identity_decimal":"1"})",
          R"({"pid":7,"process_start_identity_decimal":"1","bounds":{"x":1}})"}) {
        EXPECT_THROW((void)platform::json::decode<ManagementTarget>(text, options), platform::json::DecodingError)
            << text;
    }
}

} // namespace
} // namespace zef::client
