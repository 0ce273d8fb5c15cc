/*
 * Checks that a session result survives a JSON round trip, that faulty documents are refused with
 * the right error, and that the summary maps digests by path. The tests start from the shared
 * sample and change one thing at a time, mostly on a copy or by editing the encoded document.
 * Encoding and decoding use the same coder options throughout.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureMetaSummary.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureSessionResult.hpp"
#include "TovikAutomationKit/WatchCapture/CaptureSessionResultTesting.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
const json::CoderOptions kResultCoder = json::CoderOptions::plain();

CaptureSessionResult resultRoundTrip(const CaptureSessionResult& result) {
    return json::decode<CaptureSessionResult>(json::encode(result, kResultCoder), kResultCoder);
}

// The document of `result` with one top-level member replaced (or removed when `value` is empty).
std::string resultWithMember(const CaptureSessionResult& result, const std::string& key,
                             const std::string& value) {
    // Edits the parsed document, not the text. The member is dropped and, when a value is given,
    // added again at the end, so key order may change and a key that was not there before is
    // simply added. The value must be valid JSON itself, so a string needs its own quotes.
    json::Value document = json::toValue(result, kResultCoder);
    json::Value::Object object = *document.asObject();
    json::Value::Object edited;
    for (auto& member : object) {
        if (member.key != key)
            edited.push_back(member);
    }
    if (!value.empty())
        edited.push_back({key, json::parse(value)});
    return json::write(json::Value(std::move(edited)), kResultCoder);
}

TEST(CaptureSessionResultTest, ALiveResultRoundTripsWithoutVideoKeys) {
    const CaptureSessionResult result = testing::sampleCaptureSessionResult("/tmp/s");
    const std::string text = json::encode(result, kResultCoder);
    EXPECT_EQ(text.find("videoIn"), std::string::npos);
    EXPECT_EQ(text.find("videoOut"), std::string::npos);
    EXPECT_EQ(text.find("videoArtifactCustody"), std::string::npos);
    // The contact accessors must not leak into the document as keys.
    EXPECT_EQ(text.find("contactColumns"), std::string::npos);
    EXPECT_EQ(resultRoundTrip(result), result);
}

TEST(CaptureSessionResultTest, CustodyCarriesFullUnsignedIntegersAndDoublesReadBackIdentically) {
    CaptureSessionResult result = testing::sampleCaptureSessionResult("/tmp/s");
    result.source = CaptureSessionResult::Source::video;
    result.videoIn = "/in/movie.mp4";
    result.videoOut = "/tmp/s/video.mp4";
    // The largest 64-bit value, 18446744073709551615, has no exact double; a coder that went
    // through one would give 18446744073709551616.
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    result.videoArtifactCustody =
        CaptureVideoArtifactCustody{"/tmp/s/video.mp4", 4096, std::string(64, 'c'), kMax, kMax};
    result.frames[1].changePercent = 0.1 + 0.2; // 0.30000000000000004
    const std::string text = json::encode(result, kResultCoder);
    EXPECT_NE(text.find(R"("device":18446744073709551615,"inode":18446744073709551615)"), std::string::npos);
    const CaptureSessionResult read = resultRoundTrip(result);
    EXPECT_EQ(read, result);
    EXPECT_EQ(read.videoArtifactCustody->inode, kMax);

    // JSON has no form for NaN, so encoding must throw instead of writing an unreadable document.
    result.frames[0].changePercent = std::numeric_limits<double>::quiet_NaN();
    EXPECT_THROW(json::encode(result, kResultCoder), json::EncodingError);
}

TEST(CaptureSessionResultTest, RequiredMembersUnknownSourcesAndComputedKeys) {
    const CaptureSessionResult result = testing::sampleCaptureSessionResult("/tmp/s");
    using Kind = json::DecodingError::Kind;
    // A removed key and a null are told apart: the first is reported as a missing key, the second
    // as a missing value.
    testing::expectRefused<CaptureSessionResult>(
        {resultWithMember(result, "warnings", ""), Kind::keyNotFound, "warnings"});
    testing::expectRefused<CaptureSessionResult>(
        {resultWithMember(result, "warnings", "null"), Kind::valueNotFound, "warnings"});
    // "screen" is a valid scope kind but not a valid source.
    testing::expectRefused<CaptureSessionResult>(
        {resultWithMember(result, "source", R"("screen")"), Kind::dataCorrupted, "source"});

    // An empty list is accepted where a missing or null one is refused.
    CaptureSessionResult quiet = result;
    quiet.warnings.clear();
    EXPECT_EQ(json::decode<CaptureSessionResult>(resultWithMember(result, "warnings", "[]"), kResultCoder),
              quiet);
    // The added 99 is ignored: the accessor still gives the contact sheet's 6, and the result
    // equals the original.
    const auto extra =
        json::decode<CaptureSessionResult>(resultWithMember(result, "contactColumns", "99"), kResultCoder);
    EXPECT_EQ(extra.contactColumns(), 6);
    EXPECT_EQ(extra, result);

    // The order of warnings is part of equality.
    CaptureSessionResult swapped = result;
    std::swap(swapped.warnings[0], swapped.warnings[1]);
    EXPECT_NE(swapped, result);
}

TEST(CaptureSessionResultTest, OptionsSnapshotLeavesAbsentVideoOut) {
    CaptureOptionsSnapshot options = testing::sampleCaptureSessionResult("/r").options;
    options.video.reset();
    const std::string text = json::encode(options, kResultCoder);
    EXPECT_EQ(text.find("video"), std::string::npos);
    // Cuts the closing brace and appends the null member, which must read as absent.
    const std::string withNull = text.substr(0, text.size() - 1) + R"(,"video":null})";
    EXPECT_EQ(json::decode<CaptureOptionsSnapshot>(withNull, kResultCoder), options);
}

TEST(CaptureMetaSummaryTest, MapsEveryDigestByPathAndKeepsTheFirstOfARepeatedPath) {
    CaptureSessionResult result = testing::sampleCaptureSessionResult("/r", 3);
    // With this digest gone, three frames give two entries, and the contact sheet makes the third.
    result.frames[1].sha256.reset();
    CaptureMetaSummary summary = CaptureMetaSummary::make(result);
    EXPECT_EQ(summary.frames,
              (std::vector<std::string>{"/r/keep-0000.png", "/r/keep-0001.png", "/r/keep-0002.png"}));
    EXPECT_EQ(summary.artifactSHA256.size(), 3u);
    EXPECT_EQ(summary.artifactSHA256.at("/r/contact.png"), std::string(64, 'b'));
    EXPECT_EQ(summary.contactThumbSize, (platform::Size{200, 200}));
    EXPECT_EQ(summary.contactSampledIndexes, (std::vector<std::int64_t>{0, 1}));
    EXPECT_EQ(summary.metadataPath, "/r/metadata.json");
    EXPECT_EQ(summary.diffScale, "w256");

    // With no frames and no sheet digest nothing feeds the map; the custody set next must then be
    // its only entry.
    result.frames.clear();
    result.contactSheet.sha256.reset();
    EXPECT_TRUE(CaptureMetaSummary::make(result).artifactSHA256.empty());
    result.videoArtifactCustody = CaptureVideoArtifactCustody{"/r/v.mp4", 1, std::string(64, 'd'), 1, 2};
    EXPECT_EQ(CaptureMetaSummary::make(result).artifactSHA256,
              (std::map<std::string, std::string>{{"/r/v.mp4", std::string(64, 'd')}}));

    // Both frames now share one path with digests of 'a' and 'e'; the first frame's must win.
    CaptureSessionResult twice = testing::sampleCaptureSessionResult("/r", 2);
    twice.frames[1].path = twice.frames[0].path;
    twice.frames[1].sha256 = std::string(64, 'e');
    EXPECT_EQ(CaptureMetaSummary::make(twice).artifactSHA256.at("/r/keep-0000.png"), std::string(64, 'a'));
}

} // namespace
} // namespace tovik::automation
