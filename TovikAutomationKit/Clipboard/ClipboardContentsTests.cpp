/*
 * Pins the JSON wire format of the clipboard text, file and image records and of the read access
 * status. Most checks encode a value, compare the JSON with a literal and decode it back, so a
 * renamed key or a lost member shows up. Others feed hand-written JSON to the decoder to fix what
 * it tolerates and what it refuses, including which error kind and key it reports. The last test
 * walks a table of access policies.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardFilesContents.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardImageContents.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardReadAccessStatus.hpp"
#include "TovikAutomationKit/Clipboard/ClipboardTextContents.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using Kind = json::DecodingError::Kind;
using platform::testing::expectJsonEquals;
using testing::expectRefused;
const auto kPlain = json::CoderOptions::plain();

// Decodes the text just produced, not the expected literal. The comparison in between is what
// catches a key misspelt alike in encode and decode, which a bare round trip would let pass.
template <typename T> void expectRoundTrip(const T& value, std::string_view expected) {
    const std::string text = json::encode(value, kPlain);
    expectJsonEquals(text, expected);
    EXPECT_EQ(json::decode<T>(text, kPlain), value);
}

// Absent text leaves out the key, while an empty string is still written as text. The hand-written
// inputs show that an unknown member such as "other" is skipped.
TEST(ClipboardContentsTest, TextWritesOptionalTextOnlyWhenPresent) {
    expectRoundTrip(ClipboardTextContents{false, std::nullopt, 7}, R"({"present":false,"change_count":7})");
    expectRoundTrip(ClipboardTextContents{true, "", 8}, R"({"present":true,"text":"","change_count":8})");
    // No consistency rules: a contradicting record and a negative counter are taken as written.
    EXPECT_EQ(json::decode<ClipboardTextContents>(
                  R"({"present":false,"text":"x","change_count":-1,"other":1})", kPlain),
              (ClipboardTextContents{false, "x", -1}));
    // An explicit null reads the same as a missing key, although the encoder leaves the key out
    // and does not write null.
    EXPECT_EQ(
        json::decode<ClipboardTextContents>(R"({"present":false,"text":null,"change_count":0})", kPlain),
        (ClipboardTextContents{false, std::nullopt, 0}));
}

// An empty vector must survive as [] and an empty optional as no key; mixing them up would lose
// the difference between the two states.
TEST(ClipboardContentsTest, FilesTellAnEmptyListFromNoList) {
    expectRoundTrip(ClipboardFilesContents{true, std::vector<ClipboardFilesContents::File>{}, 3},
                    R"({"present":true,"files":[],"change_count":3})");
    expectRoundTrip(ClipboardFilesContents{false, std::nullopt, 3}, R"({"present":false,"change_count":3})");
    // The URL keeps its escape %20 while the path holds a real space. Both are stored as given,
    // and neither is worked out from the other when encoding or decoding.
    expectRoundTrip(
        ClipboardFilesContents{true,
                               std::vector<ClipboardFilesContents::File>{
                                   {"file:///tmp/a%20b.txt", "/tmp/a b.txt"}, {"file:///var/x", "/var/x"}},
                               12},
        R"({"present":true,"files":[{"url":"file:///tmp/a%20b.txt","path":"/tmp/a b.txt"},
            {"url":"file:///var/x","path":"/var/x"}],"change_count":12})");
}

TEST(ClipboardContentsTest, ImageKeepsSnakeCaseCounterBesideCamelCaseMembers) {
    // Orientation 6 means the stored 3000 by 2000 image is shown turned a quarter, as 2000 by
    // 3000. Scaled to a height of 1600, the width is 2000 * 1600 / 3000 = 1066.7, rounded to the
    // 1067 in the preview.
    const ClipboardImageContents::Source source{"public.png", "image/png", 2048, 3000, 2000, 6};
    // These five bytes are chosen for Base64: 00 FF 10 gives AP8Q, and the remaining 80 7F gives
    // gH8 plus one padding sign, hence AP8QgH8= below. They include 00 and FF, so bytes that are
    // not text are covered too.
    const ClipboardImageContents::Preview preview{
        {0x00, 0xFF, 0x10, 0x80, 0x7F}, "image/jpeg", 5, 1067, 1600, true, true, "white"};
    expectRoundTrip(ClipboardImageContents{true, 41, source, preview},
                    R"({"present":true,"change_count":41,
                        "source":{"uti":"public.png","mimeType":"image/png","bytes":2048,"width":3000,"height":2000,
                                  "orientation":6},
                        "image":{"data":"AP8QgH8=","mimeType":"image/jpeg","bytes":5,"width":1067,"height":1600,
                                 "resized":true,"reencoded":true,"background":"white"}})");

    // Works on a copy, so the first preview stays intact; with background cleared its key has to
    // vanish from the output.
    ClipboardImageContents::Preview png = preview;
    png.background = std::nullopt;
    png.mimeType = "image/png";
    expectRoundTrip(ClipboardImageContents{true, 2, source, png},
                    R"({"present":true,"change_count":2,
                        "source":{"uti":"public.png","mimeType":"image/png","bytes":2048,"width":3000,"height":2000,
                                  "orientation":6},
                        "image":{"data":"AP8QgH8=","mimeType":"image/png","bytes":5,"width":1067,"height":1600,
                                 "resized":true,"reencoded":true}})");
    // The source may be described without a preview, and the next check shows that a record with
    // neither is also accepted.
    expectRoundTrip(ClipboardImageContents{true, 2, source, std::nullopt},
                    R"({"present":true,"change_count":2,
                        "source":{"uti":"public.png","mimeType":"image/png","bytes":2048,"width":3000,"height":2000,
                                  "orientation":6}})");
    EXPECT_EQ(json::decode<ClipboardImageContents>(R"({"present":true,"change_count":9})", kPlain),
              (ClipboardImageContents{true, 9, std::nullopt, std::nullopt}));
}

// Each case names the error kind and the key at which decoding must fail, so a refusal for the
// wrong reason does not pass.
TEST(ClipboardContentsTest, RefusesMissingOrMistypedRequiredMembersAndLooseBase64) {
    expectRefused<ClipboardTextContents>(
        {R"({"present":true,"text":"a"})", Kind::keyNotFound, "change_count"});
    expectRefused<ClipboardTextContents>(
        {R"({"present":"yes","change_count":1})", Kind::typeMismatch, "present"});
    // The failure is reported with the inner key of the list element, not with "files".
    expectRefused<ClipboardFilesContents>(
        {R"({"present":true,"files":[{"url":"file:///a"}],"change_count":1})", Kind::keyNotFound, "path"});
    // The struct gives orientation an initial value of 1, but decoding does not fall back on it:
    // the key is required.
    expectRefused<ClipboardImageContents>(
        {R"({"present":true,"change_count":1,"source":{"uti":"public.png","mimeType":"image/png","bytes":1,
             "width":1,"height":1}})",
         Kind::keyNotFound, "orientation"});
    // Everything but the data is valid here, so a refusal can come from the Base64 text alone. The
    // %s is a plain marker replaced by hand below, not a printf format.
    const std::string image = R"({"present":true,"change_count":1,"image":{"data":"%s","mimeType":"image/png",
                                   "bytes":5,"width":1,"height":1,"resized":false,"reencoded":true}})";
    // In turn: padding left off, a line break inside, a space inside, and a character outside the
    // Base64 alphabet.
    for (const std::string data : {"AP8QgH8", "AP8Q\ngH8=", "AP8Q gH8=", "AP8Q*H8="}) {
        std::string text = image;
        // A raw line break is not allowed inside a JSON string. It is written as the escape \n so
        // that the JSON itself parses and the line break reaches the Base64 decoder.
        text.replace(text.find("%s"), 2, data == "AP8Q\ngH8=" ? "AP8Q\\ngH8=" : data);
        expectRefused<ClipboardImageContents>({text, Kind::dataCorrupted, "data"});
    }
}

// Reading is admitted for always_allow and for the two states without a policy, not_required and
// unavailable_on_this_os. Default, ask and unknown are not admitted, just like always_deny.
TEST(ClipboardReadAccessStatusTest, PolicyTableAndOutputObject) {
    using Policy = ClipboardReadAccessStatus::Policy;
    struct Row {
        Policy policy;
        std::string raw;
        bool readAdmitted;
        bool policyAvailable;
    };
    const std::vector<Row> rows{
        {Policy::systemDefault, "default", false, true},
        {Policy::ask, "ask", false, true},
        {Policy::alwaysAllow, "always_allow", true, true},
        {Policy::alwaysDeny, "always_deny", false, true},
        {Policy::notRequired, "not_required", true, false},
        {Policy::unavailableOnOS, "unavailable_on_this_os", true, false},
        {Policy::unknown, "unknown", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.raw);
        const ClipboardReadAccessStatus status(row.policy);
        EXPECT_EQ(status.readAdmitted(), row.readAdmitted);
        EXPECT_EQ(status.policyAvailable(), row.policyAvailable);
        EXPECT_EQ(platform::fromRawValue<Policy>(row.raw), row.policy);
        // The last two members are the same for each row, so the object states contents_read as
        // false even where reading is admitted.
        expectJsonEquals(json::encode(status, kPlain),
                         R"({"policy":")" + row.raw + R"(","policy_available":)" +
                             (row.policyAvailable ? "true" : "false") + R"(,"read_admitted":)" +
                             (row.readAdmitted ? "true" : "false") +
                             R"(,"reader_context":"caller_local","contents_read":false})");
    }
    // Raw names match exactly: a different case, a hyphen for an underscore or an empty string
    // gives no policy.
    for (const std::string raw : {"Default", "ALWAYS_ALLOW", "always-allow", "unavailable_on_this_OS", ""}) {
        EXPECT_FALSE(platform::fromRawValue<Policy>(raw).has_value()) << raw;
    }
    // On its own a policy is a bare JSON string, and a name with the wrong case throws instead of
    // becoming unknown.
    EXPECT_EQ(json::decode<Policy>(R"("always_deny")", kPlain), Policy::alwaysDeny);
    EXPECT_THROW(json::decode<Policy>(R"("Ask")", kPlain), json::DecodingError);
}

} // namespace
} // namespace tovik::automation
