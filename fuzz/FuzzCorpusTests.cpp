// Every checked-in input of every fuzz target, run through the target's check in every build, so
// that a finding once added to a corpus stays fixed.

#include <gtest/gtest.h>

#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Files/DirectoryListing.hpp"
#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "fuzz/AgentTraceFuzzChecks.hpp"
#include "fuzz/CaptureMetadataFuzzChecks.hpp"
#include "fuzz/CertificationRecordsFuzzChecks.hpp"
#include "fuzz/FuzzChecks.hpp"
#include "fuzz/ImageSourceFuzzChecks.hpp"
#include "fuzz/PasteRecordFuzzChecks.hpp"
#include "fuzz/SnapshotRecordFuzzChecks.hpp"
#include "fuzz/VideoReaderFuzzChecks.hpp"

namespace tovik::fuzzing {
namespace {

// Inputs are read to the largest message either side accepts.
constexpr std::int64_t kLargestInput = 64 * 1024 * 1024;

// Runs the check on each entry of one corpus directory under TOVIK_FUZZ_CORPUS_DIR. A finding or a
// standard exception from the check is recorded against corpus and file name and the loop goes on,
// so one bad input does not hide the results of those after it.
void replay(const std::string& corpus, const std::function<Finding(std::string_view)>& check) {
    const std::string directory = std::string(TOVIK_FUZZ_CORPUS_DIR) + "/" + corpus;
    // Stays in scope until the loop ends, since both the listing and each read go through this
    // descriptor.
    const auto fd = platform::fs::openDirectory(directory);
    auto names = platform::fs::listDirectory(fd.get(), directory);
    // Sorting makes the order of inputs, and so of reported failures, independent of the order the
    // listing gives.
    std::sort(names.begin(), names.end());
    // Without this an empty corpus would pass with nothing checked. ASSERT_FALSE returns from the
    // enclosing function, which is why replay returns void.
    ASSERT_FALSE(names.empty()) << directory;
    for (const std::string& name : names) {
        // The check gets a view of this string, so it must outlive the call. The read is outside
        // the try: an exception here leaves replay and the remaining inputs go unchecked.
        const std::string bytes =
            platform::stringOf(platform::fs::readFileCapped(fd.get(), name, kLargestInput));
        try {
            const Finding finding = check(bytes);
            // An empty finding means the check held; otherwise its text becomes the failure
            // message.
            EXPECT_FALSE(finding) << corpus << "/" << name << ": " << finding.value_or("");
        } catch (const std::exception& error) {
            ADD_FAILURE() << corpus << "/" << name << ": unexpected exception: " << error.what();
        }
    }
}

// A record whose reading raises the error its text names, standing in for the readers that
// validate while they read.
struct RaisingRecord {
    void encode(platform::json::Encoder& encoder) const { encoder.encodeValue(platform::json::Value()); }
    // Text that matches none of the names below, such as "read", falls through to the empty
    // record. Input that is not a string, such as [], already fails at the decode of raise.
    static RaisingRecord decode(const platform::json::Decoder& decoder) {
        using Outcome = DesktopActionOutcome;
        const auto raise = decoder.decode<std::string>();
        if (raise == "invalid input")
            throw TovikError::invalidInput("Dialog target window ID must be between 1 and 4294967295");
        // The same error type as the case above but another kind: the test expects invalid input
        // to become a refusal and this one to escape, so a reader that caught every TovikError
        // would fail.
        if (raise == "stale snapshot")
            throw TovikError::snapshotStale(
                "Exact-window receipt bounds do not match the captured window identity");
        if (raise == "refusal")
            throw DesktopActionFailure::preDispatchRefusal(
                Outcome::Route::local, Outcome::RefusalReason::invalidRequest,
                "Dialog mutations require an explicit app, PID, or window target.", std::nullopt,
                std::nullopt, std::nullopt);
        // Shares the reason invalidRequest with the local refusal above and differs in route and
        // message, yet is expected to escape.
        if (raise == "bridge refusal")
            throw DesktopActionFailure::preDispatchRefusal(Outcome::Route::bridge,
                                                           Outcome::RefusalReason::invalidRequest, "refused",
                                                           std::nullopt, std::nullopt, std::nullopt);
        // Not a refusal but an indeterminate outcome with one unit dispatched, so it must not be
        // reported as refused input.
        if (raise == "lost after dispatch")
            throw *DesktopActionFailure::make(
                Outcome::indeterminate(Outcome::Route::local,
                                       Outcome::Delivery{Outcome::Delivery::Mechanism::accessibilityAction,
                                                         Outcome::Delivery::Mode::background},
                                       Outcome::IndeterminateEvidence::completionUnknown,
                                       Outcome::DispatchUnitCount::one()),
                "lost");
        return {};
    }
};

// How `decodedOrRefused` ends for one input: read, refused, or the raised error escaping as is.
std::string readingVerdict(std::string_view input) {
    // Only the two error types are turned into verdicts; any other exception leaves this function
    // and fails the test.
    try {
        return detail::decodedOrRefused<RaisingRecord>(input) ? "read" : "refused";
    } catch (const TovikError&) {
        return "escaped TovikError";
    } catch (const DesktopActionFailure&) {
        return "escaped DesktopActionFailure";
    }
}

TEST(FuzzCorpus, ReadersRefuseOnlyWithTheErrorsTheirRecordsName) {
    // Each row pairs a JSON text, quotes included, with the verdict expected for it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("read")", "read"},
        {"[]", "refused"},
        {R"("invalid input")", "refused"},
        {R"("refusal")", "refused"},
        {R"("stale snapshot")", "escaped TovikError"},
        {R"("bridge refusal")", "escaped DesktopActionFailure"},
        {R"("lost after dispatch")", "escaped DesktopActionFailure"},
    };
    for (const auto& [input, verdict] : cases)
        EXPECT_EQ(readingVerdict(input), verdict) << input;
}

TEST(FuzzCorpus, JsonTextIsAFixedPointOfEveryWriterForm) {
    replay("json-text", checkJsonText);
}

TEST(FuzzCorpus, RequestIntakeRefusesOnlyWithItsOwnErrors) {
    replay("request-intake", checkRequestIntake);
}

TEST(FuzzCorpus, ClientRepliesAreStableAndTheirErrorsAlwaysWrite) {
    replay("client-replies", checkClientReply);
}

TEST(FuzzCorpus, ReceiptBundlesEndInADocumentedVerdict) {
    replay("receipt-bundles", checkReceiptBundle);
}

TEST(FuzzCorpus, BrowserRecordsHoldTheirForms) {
    replay("browser-records", checkBrowserRecords);
}

// The fuzzer entry point for game manifests calls this same check, so an input that fails there
// can be replayed here once it is in the corpus.
TEST(FuzzCorpus, GameManifestsDecodeOrAreRefusedQuietly) {
    replay("game-manifests", checkGameManifest);
}

TEST(FuzzCorpus, CommandResponsesReadBackUnchangedOrAreRefused) {
    replay("command-responses", checkCommandResponses);
}

TEST(FuzzCorpus, CertificationRecordsAreStableAndEndInTheirOwnVerdicts) {
    replay("certification-records", checkCertificationRecords);
}

TEST(FuzzCorpus, AgentTracesAreJudgedAlikeAndRefusedOnlyAsDocumented) {
    replay("agent-traces", checkAgentTraces);
}

TEST(FuzzCorpus, ScreenshotToolOutputIsARasterOrTheDecodeRefusal) {
    replay("screencapture-png", checkScreencapturePNG);
}

// The check decodes a first frame directly only up to 2^18 pixels: 512 × 512 is decoded, 513 × 512
// is not. Clipboard input and preview are tried on those small frames and on frames over the pixel
// budget; sizes between get only the header and acceptance checks.
TEST(FuzzCorpus, ImagesAreJudgedOnTheirHeadersBeforeAnyDecode) {
    replay("image-source", checkImageSource);
}

TEST(FuzzCorpus, CaptureMetadataDecodesToAResultThatWritesBackTheSame) {
    replay("capture-metadata", checkCaptureMetadata);
}

TEST(FuzzCorpus, SnapshotRecordsAreThisVersionsAnothersOrBadAndReadBackAsWritten) {
    replay("snapshot-records", checkSnapshotRecord);
}

TEST(FuzzCorpus, PasteRecordsReadAsARecordOrNoneAndARewriteCutShortKeepsTheOneBefore) {
    replay("paste-records", checkPasteRecordFile);
}

TEST(FuzzCorpus, VideoFilesGiveStillsWithinTheirBoundsOrTheReadersErrors) {
    replay("video-reader", checkVideoReader);
}

} // namespace
} // namespace tovik::fuzzing
