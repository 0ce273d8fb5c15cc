/*
 * Checks hashing, verification and JSON coding of the content digest, and then the descriptions
 * and codes of the verification error. Two known SHA-256 values, for empty input and for "abc",
 * serve as the reference throughout. The rejected digests are mostly variations of the right one,
 * so that each fails for a single reason.
 */
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentDigest.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/DesktopObservationContentVerificationError.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using Error = DesktopObservationContentVerificationError;

const std::string kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// Changes only the letters a to f, the only ones a lower-case hex digest contains; decimal digits
// pass through, so "ba78" becomes "BA78". The parameter is a copy, so the constants stay as they
// are.
std::string upper(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'f')
            c = static_cast<char>(c - 'a' + 'A');
    return text;
}

TEST(DesktopObservationContentDigest, DigestsAreLowerCaseSha256) {
    EXPECT_EQ(DesktopObservationContentDigest::sha256({}), kEmptyDigest);
    EXPECT_EQ(DesktopObservationContentDigest::sha256(platform::bytesOf("abc")), kAbcDigest);
    EXPECT_EQ(DesktopObservationContentDigest::algorithm, "sha256");

    const DesktopObservationContentDigest withoutFiles(platform::bytesOf("abc"), std::nullopt, std::nullopt);
    EXPECT_EQ(withoutFiles, DesktopObservationContentDigest(kAbcDigest, std::nullopt, std::nullopt));
    // Contents that are present but empty are hashed, not left out.
    const DesktopObservationContentDigest withFiles(platform::Bytes{}, platform::Bytes{}, platform::bytesOf("abc"));
    EXPECT_EQ(withFiles, DesktopObservationContentDigest(kEmptyDigest, kEmptyDigest, kAbcDigest));
}

TEST(DesktopObservationContentDigest, VerifyAcceptsOnlySixtyFourHexDigitsOfTheRightDigest) {
    const auto abc = platform::bytesOf("abc");
    // The third text has its first 32 digits in upper case and the rest in lower case, so both
    // cases also have to work within one digest.
    for (const std::string& expected : {kAbcDigest, upper(kAbcDigest), upper(kAbcDigest.substr(0, 32)) + kAbcDigest.substr(32)}) {
        SCOPED_TRACE(expected);
        EXPECT_NO_THROW(DesktopObservationContentDigest::verify(abc, expected));
    }
    // The entries reach different checks. The texts of 63, 65 and 0 characters fail on length.
    // Those starting with "g", a space or "0x", and the one ending in a NUL, are all 64 characters
    // long and must be refused by the hex decoder. `kEmptyDigest` decodes well and fails only in
    // the comparison with the hash of "abc".
    const std::vector<std::string> mismatches = {
        kEmptyDigest,                           // well formed, other bytes
        kAbcDigest.substr(0, 63),               // 63 digits
        kAbcDigest + "0",                       // 65 digits
        "g" + kAbcDigest.substr(1),             // not a hex digit
        " " + kAbcDigest.substr(1),             // white space
        "0x" + kAbcDigest.substr(2),            // prefix
        "",                                     // empty
        std::string(kAbcDigest.substr(0, 63)) + std::string(1, '\0'),
    };
    for (const auto& expected : mismatches) {
        SCOPED_TRACE(expected);
        // Catching the error by hand lets the test compare which case was thrown. Returning
        // without a throw is reported by `ADD_FAILURE`, and an exception of another type leaves
        // the test and fails it.
        try {
            DesktopObservationContentDigest::verify(abc, expected);
            ADD_FAILURE() << "accepted";
        } catch (const Error& error) {
            EXPECT_EQ(error, Error::digestMismatch());
        }
    }
}

TEST(DesktopObservationContentDigest, CodesItsFileDigestsOnlyWhenPresent) {
    const auto opts = json::CoderOptions::bridge();
    platform::testing::expectJsonEquals(
        json::encode(DesktopObservationContentDigest(kAbcDigest, std::nullopt, std::nullopt), opts),
        R"({"captureImageSHA256":")" + kAbcDigest + R"("})");
    // "x" is no valid digest, yet it must survive the round trip, because neither construction nor
    // decoding judges the text.
    const DesktopObservationContentDigest full(kAbcDigest, kEmptyDigest, "x");
    EXPECT_EQ(json::decode<DesktopObservationContentDigest>(json::encode(full, opts), opts), full);
    // An explicit null and a missing key both read as no digest: here one file has the first and
    // the other the second.
    EXPECT_EQ(json::decode<DesktopObservationContentDigest>(
                  R"({"captureImageSHA256":"a","rawScreenshotSHA256":null})", opts),
              DesktopObservationContentDigest("a", std::nullopt, std::nullopt));
    // `captureImageSHA256` has no default, so an object without it is an error even when another
    // digest is given.
    EXPECT_THROW((void)json::decode<DesktopObservationContentDigest>(R"({"rawScreenshotSHA256":"a"})", opts),
                 json::DecodingError);
}

TEST(DesktopObservationContentVerificationError, DescriptionsNameTheArtifact) {
    struct Case {
        Error error;
        std::string description;
    };
    // Listed in the order of the error's alternatives, since the loop expects each entry's index
    // as its `code()`. A new case belongs at the same position in both lists.
    const std::vector<Case> cases = {
        {Error::missingArtifactDigest("raw screenshot"), "Desktop observation omitted its raw screenshot content digest."},
        {Error::missingArtifactPath("annotated screenshot"), "Desktop observation omitted its annotated screenshot path."},
        {Error::unreadableArtifact("raw screenshot"), "Desktop observation raw screenshot could not be read."},
        {Error::artifactTooLarge("annotated screenshot"),
         "Desktop observation annotated screenshot exceeds the capture size limit."},
        {Error::missingDigest(), "Desktop observation omitted its capture-content digest."},
        {Error::digestMismatch(), "Desktop observation content no longer matches its signed digest."},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(c.error.errorDescription(), c.description);
        EXPECT_EQ(c.error.localizedDescription(), c.description);
        EXPECT_EQ(c.error.failureReason(), std::nullopt);
        EXPECT_EQ(c.error.recoverySuggestion(), std::nullopt);
        EXPECT_EQ(c.error.code(), static_cast<std::int64_t>(i));
    }
    // Equality covers both the case and its label: first the case is the same and the label
    // differs, then the other way round.
    EXPECT_NE(Error::unreadableArtifact("raw screenshot"), Error::unreadableArtifact("annotated screenshot"));
    EXPECT_NE(Error::unreadableArtifact("raw screenshot"), Error::artifactTooLarge("raw screenshot"));
}

} // namespace
} // namespace tovik::automation
