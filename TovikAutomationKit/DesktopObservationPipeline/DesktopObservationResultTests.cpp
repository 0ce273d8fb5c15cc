/*
 * Tests the JSON form of a result and of the records nested in it, then its content digests
 * against real files. Many tests start from sampleResult, a small result with no screenshot paths
 * and no digest, and change a part of it; ScreenshotFixture adds two files in a temporary
 * directory and points the result at them. The coding tests compare key order, written text and
 * decoded values under different coder options. The digest tables use verificationFailure, which
 * turns a thrown verification error into a value, so passing and failing cases can share one loop.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationResult.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Error.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Testing/ImageTesting.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentVerificationError.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationOutputWriteResult.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
// The two coders differ in their date rule, and several tests depend on it: the bridge coder reads
// and writes ISO-8601 text, the plain one seconds from the reference date.
const json::CoderOptions kBridge = json::CoderOptions::bridge();
const json::CoderOptions kPlain = json::CoderOptions::plain();

// The capture bytes are the text "pixels" and not an image, which is enough because digests and
// coding treat them as plain bytes. The savedPath is plain data too: the digest methods read the
// paths in `files`, which are empty here, so attesting this result touches no disk.
DesktopObservationResult sampleResult() {
    const CaptureMetadata metadata(platform::Size{4, 2}, CaptureMode::window, std::nullopt, std::nullopt,
                                   std::nullopt, std::nullopt, platform::Date::fromReferenceDateSeconds(700));
    return DesktopObservationResult{
        ResolvedObservationTarget(ResolvedObservationKind::windowID(42)),
        CaptureResult{platform::bytesOf("pixels"), "/tmp/shot.png", metadata, std::nullopt},
        std::nullopt,
        std::nullopt,
        DesktopObservationFiles{},
        ObservationTimings{{ObservationSpan{"capture.window", 12.5, {{"engine", "sim"}}}}},
        DesktopObservationDiagnostics{},
        std::nullopt};
}

// Keeps the members in document order, so comparing the list checks the order as well as the
// presence of keys. The text must hold a JSON object, as asObject is dereferenced without a test.
std::vector<std::string> topLevelKeys(const std::string& text) {
    const json::Value value = json::parse(text);
    std::vector<std::string> keys;
    for (const auto& member : *value.asObject())
        keys.push_back(member.key);
    return keys;
}

TEST(DesktopObservationResult, OptionalPartsAreLeftOutAndTheRestRoundTrips) {
    const std::string bare = json::encode(sampleResult(), kPlain);
    EXPECT_EQ(topLevelKeys(bare), (std::vector<std::string>{"target", "capture", "files", "timings", "diagnostics"}));
    // The struct has no equality operator, so encoding, decoding and encoding again to the same
    // text takes its place.
    EXPECT_EQ(json::encode(json::decode<DesktopObservationResult>(bare, kPlain), kPlain), bare);

    auto full = sampleResult();
    full.elements = ElementDetectionResult{"snap-1", "/tmp/raw.png", DetectedElements{},
                                           DetectionMetadata(0.25, 0, "ax", {}, std::nullopt, false)};
    full.ocr = OCRTextResult{{}, platform::Size{4, 2}, false, true, {"late"}};
    full.files = DesktopObservationFiles{"/tmp/raw.png", "/tmp/annotated.png", "snap-1"};
    // A SHA-256 digest has 64 hex characters. This one does not match the pixels, and the round
    // trip must keep it all the same, because coding a result does not verify it.
    full.captureContentDigest = DesktopObservationContentDigest(std::string(64, 'a'), std::nullopt, std::nullopt);
    const std::string written = json::encode(full, kPlain);
    EXPECT_EQ(topLevelKeys(written), (std::vector<std::string>{"target", "capture", "elements", "ocr", "files",
                                                               "timings", "diagnostics", "captureContentDigest"}));
    const auto read = json::decode<DesktopObservationResult>(written, kPlain);
    // Parts with their own equality are compared directly, which shows which one was lost; the
    // text comparison at the end covers target, timings and the rest.
    EXPECT_EQ(read.elements, full.elements);
    EXPECT_EQ(read.ocr, full.ocr);
    EXPECT_EQ(read.files, full.files);
    EXPECT_EQ(read.captureContentDigest, full.captureContentDigest);
    EXPECT_EQ(read.capture.imageData, platform::bytesOf("pixels"));
    EXPECT_EQ(json::encode(read, kPlain), written);
}

TEST(DesktopObservationResult, RequiredPartsMustBePresent) {
    // Encoded once and copied for each key, so each round lacks exactly one member and the failure
    // can be tied to it.
    const json::Value whole = json::toValue(sampleResult(), kBridge);
    for (const std::string key : {"target", "capture", "files", "timings", "diagnostics"}) {
        SCOPED_TRACE(key);
        json::Value document = whole;
        auto& members = *document.asObject();
        std::erase_if(members, [&](const auto& member) { return member.key == key; });
        try {
            (void)json::fromValue<DesktopObservationResult>(document, kBridge);
            // Reached when decoding did not throw. Without this line a decoder that filled in a
            // default for a missing part would pass the test.
            ADD_FAILURE() << "decoded without " << key;
        } catch (const json::DecodingError& error) {
            EXPECT_EQ(error.kind(), json::DecodingError::Kind::keyNotFound);
            // A fatal check, because the next line dereferences the key.
            ASSERT_TRUE(error.key());
            EXPECT_EQ(error.key()->stringValue, key);
        }
    }
}

TEST(DesktopObservationResult, RecordsKeepTheirPresenceRules) {
    EXPECT_EQ(json::decode<DesktopObservationFiles>("{}", kPlain), DesktopObservationFiles{});
    EXPECT_EQ(json::encode(DesktopObservationFiles{}, kPlain), "{}");
    // An explicit null reads the same as a key that isn't there, while the sibling key beside it
    // is still taken.
    EXPECT_EQ(json::decode<DesktopObservationFiles>(R"({"rawScreenshotPath":null,"publishedSnapshotID":"s"})", kPlain),
              (DesktopObservationFiles{std::nullopt, std::nullopt, "s"}));

    // A span's metadata has no default: the document without the key is refused, and the one with
    // an empty object is accepted.
    EXPECT_THROW((void)json::decode<ObservationSpan>(R"({"name":"a","durationMS":1})", kPlain), json::DecodingError);
    EXPECT_EQ(json::decode<ObservationSpan>(R"({"name":"a","durationMS":1.5,"metadata":{}})", kPlain),
              (ObservationSpan{"a", 1.5, {}}));
    // Empty containers are written and not dropped. For the span this is needed, since a reader
    // would refuse a document without metadata.
    expectJsonEquals(json::encode(ObservationSpan{"a", 0, {}}, kPlain), R"({"name":"a","durationMS":0,"metadata":{}})");
    expectJsonEquals(json::encode(ObservationTimings{}, kPlain), R"({"spans":[]})");

    const DesktopObservationOutputWriteResult output{DesktopObservationFiles{"/r.png", std::nullopt, std::nullopt},
                                                     {ObservationSpan{"output.write", 3, {{"k", "v"}}}}};
    // JSON reads `\/` as a plain slash, so the expected path is /r.png. The two absent file fields
    // leave no key at all.
    expectJsonEquals(json::encode(output, kPlain),
                     R"({"files":{"rawScreenshotPath":"\/r.png"},
                         "spans":[{"name":"output.write","durationMS":3,"metadata":{"k":"v"}}]})");
    EXPECT_EQ(json::decode<DesktopObservationOutputWriteResult>(json::encode(output, kPlain), kPlain), output);
}

TEST(DesktopObservationTargetDiagnostics, CodesEveryFieldAndLeavesAbsentOnesOut) {
    // The empty clickHint is a value that is set, so its key must be written, unlike the nullopt
    // fields of `bare` below.
    const DesktopObservationTargetDiagnostics full{"menubar-popover", "menubar-popover", "window-list",
                                                   {"Wi-Fi", "Clock"}, true, "",
                                                   88, platform::Rect(1, 2, 30, 40), 2.0};
    const std::string written = json::encode(full, kPlain);
    // A rectangle is written as an origin pair followed by a size pair: Rect(1, 2, 30, 40) becomes
    // [[1,2],[30,40]].
    expectJsonEquals(written, R"({"requestedKind":"menubar-popover","resolvedKind":"menubar-popover",
        "source":"window-list","hints":["Wi-Fi","Clock"],"openIfNeeded":true,"clickHint":"",
        "windowID":88,"bounds":[[1,2],[30,40]],"captureScaleHint":2})");
    EXPECT_EQ(json::decode<DesktopObservationTargetDiagnostics>(written, kPlain), full);

    // The four nullopt fields must leave no key, while the empty hints list and the false flag
    // must still appear.
    const DesktopObservationTargetDiagnostics bare{"screen", "screen", "screen", {}, false,
                                                   std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    expectJsonEquals(json::encode(bare, kPlain),
                     R"({"requestedKind":"screen","resolvedKind":"screen","source":"screen","hints":[],"openIfNeeded":false})");
    // The same document as for `bare` but without hints. Decoding refuses it, so an empty list has
    // to be sent as such.
    EXPECT_THROW((void)json::decode<DesktopObservationTargetDiagnostics>(
                     R"({"requestedKind":"screen","resolvedKind":"screen","source":"screen","openIfNeeded":false})",
                     kPlain),
                 json::DecodingError);
}

TEST(DesktopObservationDiagnostics, WarningsDefaultToEmpty) {
    // A missing and a null list both read as empty, yet writing always gives an explicit []. The
    // value survives the round trip here, the text does not.
    for (const char* text : {"{}", R"({"warnings":null})"}) {
        SCOPED_TRACE(text);
        const auto read = json::decode<DesktopObservationDiagnostics>(text, kBridge);
        EXPECT_EQ(read, DesktopObservationDiagnostics{});
        EXPECT_EQ(json::encode(read, kPlain), R"({"warnings":[]})");
    }
}

TEST(DesktopObservationDiagnostics, CompletionTimeIsWrittenOnlyAsReferenceDateSeconds) {
    struct Case {
        std::string name;
        std::string document;
        json::CoderOptions options;
        double expectedSeconds;
    };
    // ISO-8601 dates are measured from 2001-01-01T00:00:00Z, so 2001-01-02 at midnight gives 86400
    // and one minute past the start gives 60. In the first row the two keys disagree, so 12.75 can
    // only come from the seconds key. In the second, "yesterday" would make decoding fail if the
    // date key were parsed at all.
    const std::vector<Case> cases = {
        {"seconds key wins over the date key",
         R"({"desktopMutationCompletedAtReferenceDateSeconds":12.75,"desktopMutationCompletedAt":"2024-03-01T12:00:00Z"})",
         kBridge, 12.75},
        {"seconds key wins even when the date key does not parse",
         R"({"desktopMutationCompletedAtReferenceDateSeconds":5,"desktopMutationCompletedAt":"yesterday"})", kBridge,
         5},
        {"date key in the coder's ISO-8601 rule", R"({"desktopMutationCompletedAt":"2001-01-02T00:00:00Z"})", kBridge,
         86400},
        {"date key in the coder's seconds rule", R"({"desktopMutationCompletedAt":60.5})", kPlain, 60.5},
        {"null seconds key falls back to the date key",
         R"({"desktopMutationCompletedAtReferenceDateSeconds":null,"desktopMutationCompletedAt":"2001-01-01T00:01:00Z"})",
         kBridge, 60},
        {"the reference date itself is present", R"({"desktopMutationCompletedAtReferenceDateSeconds":0})", kBridge, 0},
        {"before the reference date", R"({"desktopMutationCompletedAtReferenceDateSeconds":-1.5})", kBridge, -1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = json::decode<DesktopObservationDiagnostics>(c.document, c.options);
        // Presence is checked on the optional and not on the number, so the row with 0 seconds
        // must count as a completion time that is set.
        ASSERT_TRUE(read.desktopMutationCompletedAt);
        EXPECT_EQ(read.desktopMutationCompletedAt->timeIntervalSinceReferenceDate(), c.expectedSeconds);
        // Whatever the coder, only the seconds key is written back.
        for (const auto options : {kBridge, kPlain, json::CoderOptions::shared()}) {
            const json::Value written = json::toValue(read, options);
            EXPECT_FALSE(written.asObject()->empty());
            const json::Decoder decoder(written, options);
            const auto object = decoder.object();
            EXPECT_FALSE(object.contains("desktopMutationCompletedAt"));
            EXPECT_EQ(object.decode<double>("desktopMutationCompletedAtReferenceDateSeconds"), c.expectedSeconds);
        }
    }
    // A number inside a string is neither converted nor treated as absent, which would silently
    // lose the completion time.
    EXPECT_THROW((void)json::decode<DesktopObservationDiagnostics>(
                     R"({"desktopMutationCompletedAtReferenceDateSeconds":"12"})", kBridge),
                 json::DecodingError);
}

TEST(DesktopObservationDiagnostics, WritesItsKeysInOrderAndRoundTrips) {
    // Second 0 of the reference date is 2001-01-01T00:00:00Z, the capturedAt text expected from
    // the bridge coder below.
    DesktopStateSnapshot snapshot = DesktopStateSnapshot::empty(platform::Date::fromReferenceDateSeconds(0));
    snapshot.windows.push_back(WindowIdentity{7, "Notes", platform::Rect(0, 0, 10, 10), 0});
    // The last value is an explicit false, and its key must still be written, whereas default
    // diagnostics write nothing but warnings. The fractional 123.456 checks that the completion
    // time is not cut to whole seconds.
    const DesktopObservationDiagnostics diagnostics{
        {"first", "second"},
        DesktopStateSnapshotSummary(snapshot),
        DesktopObservationTargetDiagnostics{"frontmost", "frontmost", "frontmost-application", {}, false,
                                            std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        platform::Date::fromReferenceDateSeconds(123.456),
        false};
    const std::string written = json::encode(diagnostics, kPlain);
    EXPECT_EQ(topLevelKeys(written),
              (std::vector<std::string>{"warnings", "stateSnapshot", "target",
                                        "desktopMutationCompletedAtReferenceDateSeconds",
                                        "desktopMutationPreservationAllowed"}));
    // The summary's own time-stamp follows the coder's date rule.
    const json::Value bridged = json::toValue(diagnostics, kBridge);
    const json::Decoder decoder(bridged, kBridge);
    EXPECT_EQ(decoder.object().nestedObject("stateSnapshot").decode<std::string>("capturedAt"), "2001-01-01T00:00:00Z");
    EXPECT_EQ(json::fromValue<DesktopObservationDiagnostics>(bridged, kBridge), diagnostics);
    EXPECT_EQ(json::decode<DesktopObservationDiagnostics>(written, kPlain), diagnostics);
}

TEST(DesktopObservationResult, WithoutImageDataKeepsEverythingButThePixels) {
    auto result = sampleResult();
    result.files = DesktopObservationFiles{"/tmp/raw.png", std::nullopt, "snap"};
    result.diagnostics.warnings = {"w"};
    // Stands for the image the bytes decode to: it goes with them, never alone.
    result.capture.image = platform::testing::makeSolidImage(2, 1, {1, 2, 3, 255});
    // Attesting has to come before stripping; in the other order the digest would describe an
    // empty buffer.
    const auto attested = result.withCaptureContentDigest(std::nullopt, std::nullopt);
    const auto stripped = attested.withoutImageData();

    EXPECT_TRUE(stripped.capture.imageData.empty());
    EXPECT_EQ(stripped.capture.image, nullptr);
    // Stripping works on a copy, so the attested result must still hold its bytes and its image.
    EXPECT_EQ(attested.capture.imageData, platform::bytesOf("pixels"));
    EXPECT_EQ(attested.capture.image, result.capture.image);
    EXPECT_EQ(stripped.capture.savedPath, "/tmp/shot.png");
    EXPECT_EQ(json::encode(stripped.capture.metadata, kPlain), json::encode(attested.capture.metadata, kPlain));
    EXPECT_EQ(stripped.captureContentDigest, attested.captureContentDigest);
    // The digest is still the hash of the six removed bytes. It was carried over, not computed
    // again from the emptied capture.
    EXPECT_EQ(stripped.captureContentDigest->captureImageSHA256,
              DesktopObservationContentDigest::sha256(platform::bytesOf("pixels")));
    EXPECT_EQ(stripped.files, attested.files);
    EXPECT_EQ(stripped.timings, attested.timings);
    EXPECT_EQ(stripped.diagnostics, attested.diagnostics);
    EXPECT_EQ(stripped.target, attested.target);
}


// Content digests over real files.

using Requirement = DesktopObservationContentVerificationRequirement;
using VerificationError = DesktopObservationContentVerificationError;
using platform::testing::TempDir;

// Truncating lets a test call this again to replace a file's content, and binary mode keeps the
// bytes as given. The stream closes when the function returns, so the content is written out
// before the caller reads it.
void writeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
}

// Other exception types pass through and fail the test, so nullopt means the work ran to its end
// without throwing.
template <typename F>
std::optional<VerificationError> verificationFailure(F&& work) {
    try {
        work();
    } catch (const VerificationError& error) {
        return error;
    }
    return std::nullopt;
}

TEST(DesktopObservationResultContent, ReadArtifactReadsOnlyWholeRegularFilesWithinTheLimit) {
    TempDir dir;
    writeFile(dir.path("ten"), "0123456789");
    writeFile(dir.path("empty"), "");
    // Opening a pipe for reading normally blocks until a writer appears. No writer ever comes
    // here, so a reader that used a plain blocking open would hang this test and not fail it.
    ASSERT_EQ(::mkfifo(dir.path("fifo").c_str(), 0600), 0);
    ASSERT_EQ(::symlink(dir.path("ten").c_str(), dir.path("link").c_str()), 0);
    // symlink succeeds even when its target doesn't exist, and nothing in this test creates
    // "gone".
    ASSERT_EQ(::symlink(dir.path("gone").c_str(), dir.path("dangling").c_str()), 0);
    struct Case {
        std::string name;
        std::string path;
        std::int64_t limit;
        std::optional<VerificationError> failure;
        std::string bytes;
    };
    // The limit is inclusive: ten bytes pass at 10 and are too large at 9, and an empty file
    // passes at 0. A negative limit counts as unreadable, not as too large. The directory and the
    // kernel file get 1 << 20, which is 1,048,576 bytes, so their refusals do not come from a
    // tight limit.
    const std::vector<Case> cases = {
        {"exactly at the limit", dir.path("ten"), 10, std::nullopt, "0123456789"},
        {"one byte over the limit", dir.path("ten"), 9, VerificationError::artifactTooLarge("label"), ""},
        {"empty file at limit zero", dir.path("empty"), 0, std::nullopt, ""},
        {"link to a file is followed", dir.path("link"), 10, std::nullopt, "0123456789"},
        {"missing", dir.path("gone"), 10, VerificationError::unreadableArtifact("label"), ""},
        {"dangling link", dir.path("dangling"), 10, VerificationError::unreadableArtifact("label"), ""},
        {"directory", dir.path(), 1 << 20, VerificationError::unreadableArtifact("label"), ""},
        {"named pipe without a writer", dir.path("fifo"), 10, VerificationError::unreadableArtifact("label"), ""},
        {"negative limit", dir.path("ten"), -1, VerificationError::unreadableArtifact("label"), ""},
        // A kernel file reports no size and then delivers bytes: its size changed while it was read.
        {"size changed during the read", "/proc/self/status", 1 << 20, VerificationError::unreadableArtifact("label"),
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stays empty when the read throws, because the assignment is never reached; failing rows
        // therefore expect "".
        platform::Bytes bytes;
        const auto failure =
            verificationFailure([&] { bytes = DesktopObservationResult::readArtifact(c.path, "label", c.limit); });
        EXPECT_EQ(failure, c.failure);
        if (failure) {
            EXPECT_EQ(failure->description(), c.failure->description());
        }
        EXPECT_EQ(platform::stringOf(bytes), c.bytes);
    }
}

TEST(DesktopObservationResultContent, ReadArtifactPassesCancellationOn) {
    TempDir dir;
    writeFile(dir.path("f"), "abc");
    // Holds the task back until cancel() has been called. Without the latch the short read could
    // finish first, and no cancellation would be seen. The limit of 3 equals the file's size, so
    // the size can't be the cause of a failure.
    platform::Latch cancelled(1);
    auto task = platform::Task<void>::detached([&] {
        cancelled.wait();
        (void)DesktopObservationResult::readArtifact(dir.path("f"), "raw screenshot", 3);
    });
    task.cancel();
    cancelled.countDown();
    EXPECT_THROW(task.value(), platform::CancellationError);
}

// The directory is a member, so it lives as long as the result whose paths point into it. Tests
// that damage files build a new fixture for each case, which keeps one case's change out of the
// next.
struct ScreenshotFixture {
    TempDir dir;
    DesktopObservationResult result = sampleResult();

    ScreenshotFixture() {
        writeFile(dir.path("raw.png"), "raw bytes");
        writeFile(dir.path("annotated.png"), "annotated bytes");
        result.files = DesktopObservationFiles{dir.path("raw.png"), dir.path("annotated.png"), "snap"};
    }
};

TEST(DesktopObservationResultContent, AttestationHashesTheCaptureAndTheFilesOnDisk) {
    ScreenshotFixture fixture;
    const auto attested = fixture.result.attestingCaptureContent();
    // The expected digest is built from the literal contents, so a file that was skipped, swapped
    // with the other or read in part would show up as a difference.
    EXPECT_EQ(attested.captureContentDigest,
              DesktopObservationContentDigest(platform::bytesOf("pixels"), platform::bytesOf("raw bytes"),
                                              platform::bytesOf("annotated bytes")));
    EXPECT_EQ(fixture.result.captureContentDigest, std::nullopt);
    // Passing the same contents in directly must give the same result as reading them from disk. A
    // caller that already holds both files' bytes can therefore attest without a read.
    EXPECT_EQ(json::encode(attested.withCaptureContentDigest(platform::bytesOf("raw bytes"),
                                                             platform::bytesOf("annotated bytes")),
                           kPlain),
              json::encode(attested, kPlain));

    // A digest already carried is replaced, and a result without paths hashes no files.
    auto bare = attested;
    bare.files = DesktopObservationFiles{};
    EXPECT_EQ(bare.attestingCaptureContent().captureContentDigest,
              DesktopObservationContentDigest(platform::bytesOf("pixels"), std::nullopt, std::nullopt));
}

TEST(DesktopObservationResultContent, FailedAttestationNamesTheFirstUnreadableFile) {
    struct Case {
        std::string name;
        std::function<void(ScreenshotFixture&)> change;
        VerificationError failure;
    };
    // With both files gone the raw one is reported, because attestation reads it first. The second
    // row leaves the raw file intact, so the read gets as far as the annotated path.
    const std::vector<Case> cases = {
        {"raw missing, the annotated copy too",
         [](ScreenshotFixture& f) {
             // A failed ASSERT inside a lambda leaves the lambda and not the test, so the checks
             // after change() would still run.
             ASSERT_EQ(::unlink(f.dir.path("raw.png").c_str()), 0);
             ASSERT_EQ(::unlink(f.dir.path("annotated.png").c_str()), 0);
         },
         VerificationError::unreadableArtifact("raw screenshot")},
        {"annotated path names a directory",
         [](ScreenshotFixture& f) { f.result.files.annotatedScreenshotPath = f.dir.path(); },
         VerificationError::unreadableArtifact("annotated screenshot")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenshotFixture fixture;
        // A digest set beforehand makes it visible that a failed attestation leaves the source
        // result as it was, with its old digest.
        fixture.result.captureContentDigest = DesktopObservationContentDigest(std::string(64, '0'), std::nullopt, std::nullopt);
        c.change(fixture);
        EXPECT_EQ(verificationFailure([&] { (void)fixture.result.attestingCaptureContent(); }), c.failure);
        EXPECT_EQ(fixture.result.captureContentDigest->captureImageSHA256, std::string(64, '0'));
    }
}

TEST(DesktopObservationResultContent, CaptureBytesAreVerifiedWheneverADigestIsCarried) {
    const auto legacy = sampleResult();
    const auto attested = legacy.withCaptureContentDigest(std::nullopt, std::nullopt);
    auto tampered = attested;
    // Differs from "pixels" in the last byte and has the same length, so comparing sizes would not
    // notice it.
    tampered.capture.imageData = platform::bytesOf("pixelz");
    struct Case {
        std::string name;
        DesktopObservationResult result;
        Requirement requirement;
        std::optional<VerificationError> failure;
    };
    // The tampered row allows legacy results and still fails, because the allowance does not
    // switch off a digest that is carried. Pixels withheld gives a mismatch and not a separate
    // error: the empty bytes are hashed like any others. The two legacy rows use the same result
    // and differ in the requirement alone.
    const std::vector<Case> cases = {
        {"attested, digest required", attested, Requirement::requireDigest, std::nullopt},
        {"attested, legacy allowed", attested, Requirement::allowUnsignedLegacy, std::nullopt},
        {"tampered, legacy allowed", tampered, Requirement::allowUnsignedLegacy, VerificationError::digestMismatch()},
        {"pixels withheld", attested.withoutImageData(), Requirement::requireDigest, VerificationError::digestMismatch()},
        {"legacy, digest required", legacy, Requirement::requireDigest, VerificationError::missingDigest()},
        {"legacy, legacy allowed", legacy, Requirement::allowUnsignedLegacy, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        platform::Bytes bytes;
        EXPECT_EQ(verificationFailure([&] { bytes = c.result.verifiedCaptureImageData(c.requirement); }), c.failure);
        // In failing rows `bytes` was never assigned, so there is nothing to compare.
        if (!c.failure) {
            EXPECT_EQ(bytes, platform::bytesOf("pixels"));
        }
    }
}

// The raw and the annotated screenshot follow the same rules under their own label, path and
// digest field.
struct Artifact {
    std::string label;
    // Member pointers let one test body serve both screenshots: path and digest select the fields
    // to change, and verified selects the method to call on the result.
    std::optional<std::string> DesktopObservationFiles::*path;
    std::optional<std::string> DesktopObservationContentDigest::*digest;
    platform::Bytes (DesktopObservationResult::*verified)(Requirement) const;
    std::string file;
    std::string contents;
};

// The labels must match those in the implementation, since the expected errors are built from them
// and compared with the thrown ones.
const std::vector<Artifact> kArtifacts = {
    {"raw screenshot", &DesktopObservationFiles::rawScreenshotPath, &DesktopObservationContentDigest::rawScreenshotSHA256,
     &DesktopObservationResult::verifiedRawScreenshotData, "raw.png", "raw bytes"},
    {"annotated screenshot", &DesktopObservationFiles::annotatedScreenshotPath,
     &DesktopObservationContentDigest::annotatedScreenshotSHA256,
     &DesktopObservationResult::verifiedAnnotatedScreenshotData, "annotated.png", "annotated bytes"},
};

TEST(DesktopObservationResultContent, ScreenshotFilesAreReadAndProvenAfterAttestation) {
    struct Case {
        std::string name;
        std::function<void(ScreenshotFixture&, const Artifact&)> change;
        // Holds a function and not a finished error, because the label differs between the two
        // artifacts. A row with no function and no mismatch expects success.
        std::optional<VerificationError (*)(std::string)> failure;
        bool mismatch;
    };
    // Content counts, not size. The second row makes "raw bytes" one byte longer, while the third
    // overwrites its nine bytes with nine times x, which a length check would accept.
    const std::vector<Case> cases = {
        {"unchanged", [](ScreenshotFixture&, const Artifact&) {}, std::nullopt, false},
        {"rewritten with other content",
         [](ScreenshotFixture& f, const Artifact& a) { writeFile(f.dir.path(a.file), a.contents + "!"); }, std::nullopt,
         true},
        {"rewritten with content of the same size",
         [](ScreenshotFixture& f, const Artifact& a) { writeFile(f.dir.path(a.file), std::string(a.contents.size(), 'x')); },
         std::nullopt, true},
        {"removed", [](ScreenshotFixture& f, const Artifact& a) { ASSERT_EQ(::unlink(f.dir.path(a.file).c_str()), 0); },
         &VerificationError::unreadableArtifact, false},
        {"replaced by a named pipe",
         [](ScreenshotFixture& f, const Artifact& a) {
             // mkfifo fails when the name already exists, so the file has to be removed first.
             ASSERT_EQ(::unlink(f.dir.path(a.file).c_str()), 0);
             ASSERT_EQ(::mkfifo(f.dir.path(a.file).c_str(), 0600), 0);
         },
         &VerificationError::unreadableArtifact, false},
    };
    for (const auto& artifact : kArtifacts) {
        for (const auto& c : cases) {
            SCOPED_TRACE(artifact.label + ": " + c.name);
            ScreenshotFixture fixture;
            // Attestation comes before the change, so the digest describes the old content. In the
            // other order the rewritten files would verify without error.
            const auto attested = fixture.result.attestingCaptureContent();
            c.change(fixture, artifact);
            // Both requirements must give the same outcome here, because the attested result
            // carries a digest for each file.
            for (const auto requirement : {Requirement::requireDigest, Requirement::allowUnsignedLegacy}) {
                platform::Bytes bytes;
                const auto failure = verificationFailure([&] { bytes = (attested.*artifact.verified)(requirement); });
                // Tested before `failure`, because a mismatch error takes no label and the rows
                // that expect one leave the function empty.
                if (c.mismatch)
                    EXPECT_EQ(failure, VerificationError::digestMismatch());
                else if (c.failure)
                    EXPECT_EQ(failure, (*c.failure)(artifact.label));
                else {
                    EXPECT_EQ(failure, std::nullopt);
                    EXPECT_EQ(platform::stringOf(bytes), artifact.contents);
                }
            }
        }
    }
}

TEST(DesktopObservationResultContent, MissingDigestsComeBeforeMissingPathsAndPathsBeforeReads) {
    // Fills the digest fields that the method under test does not consult: the capture's and the
    // other screenshot's. The artifact's own field is overwritten for each case below.
    const std::string unused(64, '0');
    struct Case {
        std::string name;
        bool carriesDigest;
        // Has an effect only when carriesDigest is true; without a digest object there is no field
        // to fill.
        bool carriesFieldDigest;
        // Absent: no path; "gone": a path naming no file; otherwise the file's name.
        std::optional<std::string> file;
        Requirement requirement;
        // Errors that carry a label go in `labelled` as a function, the others in `failure`. A row
        // with neither expects the read to succeed.
        std::optional<VerificationError (*)(std::string)> labelled;
        std::optional<VerificationError> failure;
    };
    // Several rows are wrong in two ways at once, so the error shows which check runs first. A
    // missing field digest together with a missing path gives missingArtifactDigest, and a field
    // digest present with no path gives missingArtifactPath. Only when both are there does the
    // absent file surface as unreadableArtifact. A digest that isn't valid hex counts as a
    // mismatch and has no error of its own.
    const std::vector<Case> cases = {
        {"field digest missing, path missing", true, false, std::nullopt, Requirement::allowUnsignedLegacy,
         &VerificationError::missingArtifactDigest, std::nullopt},
        {"field digest missing, file missing", true, false, "gone", Requirement::requireDigest,
         &VerificationError::missingArtifactDigest, std::nullopt},
        {"no digest required, path missing", false, false, std::nullopt, Requirement::requireDigest, std::nullopt,
         VerificationError::missingDigest()},
        {"no digest required, file missing", false, false, "gone", Requirement::requireDigest, std::nullopt,
         VerificationError::missingDigest()},
        {"legacy, path missing", false, false, std::nullopt, Requirement::allowUnsignedLegacy,
         &VerificationError::missingArtifactPath, std::nullopt},
        {"field digest present, path missing", true, true, std::nullopt, Requirement::requireDigest,
         &VerificationError::missingArtifactPath, std::nullopt},
        {"field digest present, file missing", true, true, "gone", Requirement::requireDigest,
         &VerificationError::unreadableArtifact, std::nullopt},
        {"malformed field digest", true, true, "file", Requirement::requireDigest, std::nullopt,
         VerificationError::digestMismatch()},
        {"legacy, file read unverified", false, false, "file", Requirement::allowUnsignedLegacy, std::nullopt,
         std::nullopt},
    };
    for (const auto& artifact : kArtifacts) {
        for (const auto& c : cases) {
            SCOPED_TRACE(artifact.label + ": " + c.name);
            TempDir dir;
            // No digest in this test is made from this content, so getting it back in the last row
            // shows that the legacy path returns a file without checking it.
            writeFile(dir.path("file"), "tampered since");
            auto result = sampleResult();
            // The name "gone" gives a path inside the directory where no file is ever created,
            // which differs from having no path at all.
            if (c.file)
                result.files.*artifact.path = dir.path(*c.file);
            if (c.carriesDigest) {
                result.captureContentDigest = DesktopObservationContentDigest(unused, unused, unused);
                (*result.captureContentDigest).*artifact.digest =
                    c.carriesFieldDigest ? std::optional<std::string>("not a digest") : std::nullopt;
            }
            platform::Bytes bytes;
            const auto failure = verificationFailure([&] { bytes = (result.*artifact.verified)(c.requirement); });
            // Wrapping the built error in an optional gives both branches of the conditional the
            // same type, so the result compares directly with `failure`.
            const auto expected = c.labelled ? std::optional((*c.labelled)(artifact.label)) : c.failure;
            EXPECT_EQ(failure, expected);
            if (!expected) {
                EXPECT_EQ(platform::stringOf(bytes), "tampered since");
            }
        }
    }
}

} // namespace
} // namespace tovik::automation
