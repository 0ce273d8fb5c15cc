/*
 * Pins the texts, codes and equality of two error types. One table walks the ten pre-release cases
 * through their factories and compares description and code. The other tests check that equality
 * looks at the case and its payload, and that validation errors can serve as keys of a hashed set.
 * A changed word or a reordered code fails here.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionResponseValidationError.hpp"

namespace tovik::bridge {
namespace {

using PreRelease = TovikBridgeAgentExecutionPreReleaseError;
using Validation = TovikBridgeAgentExecutionResponseValidationError;

TEST(TovikBridgeAgentExecutionErrors, EachPreReleaseCaseDescribesItselfInItsOwnWords) {
    struct Row {
        PreRelease error;
        std::string description;
        std::int64_t code;
    };
    // Codes run from 0 to 9 in the order of the rows, so a case inserted in the middle would shift
    // the later ones and fail this table. The first row has an empty detail: the prefix with its
    // colon and trailing space must still appear. The last four rows take no argument and have
    // fixed sentences.
    const std::vector<Row> rows = {
        {PreRelease::invalidRequest(""), "Invalid Bridge Agent request: ", 0},
        {PreRelease::unsafeRunRoot("run root is a link"),
         "Bridge Agent run root or output path is unsafe: run root is a link", 1},
        {PreRelease::spawnFailed("posix_spawn: E2BIG"),
         "Suspended Bridge Agent spawn failed: posix_spawn: E2BIG", 2},
        {PreRelease::receiptPublicationFailed("secure random challenge generation failed"),
         "Bridge Agent coordination receipt failed: secure random challenge generation failed", 3},
        {PreRelease::invalidAcknowledgement("file changed during read"),
         "Bridge Agent acknowledgement is invalid: file changed during read", 4},
        {PreRelease::releaseFailed(EPERM),
         "Bridge Agent SIGCONT failed: " + std::string(std::strerror(EPERM)), 5},
        {PreRelease::unauthenticatedPeer(),
         "Bridge Agent launch peer is not the exact authenticated CLI generation", 6},
        {PreRelease::executableIdentityChanged(),
         "Authenticated CLI executable identity changed before release", 7},
        {PreRelease::acknowledgementTimedOut(), "Bridge Agent acknowledgement timed out before release", 8},
        {PreRelease::cancelledBeforeRelease(), "Bridge Agent execution was cancelled before release", 9},
    };
    for (const Row& row : rows) {
        // Only the code check names its row, by description; a failed text comparison already
        // prints both strings.
        EXPECT_EQ(row.error.localizedDescription(), row.description);
        EXPECT_EQ(row.error.code(), row.code) << row.description;
    }
    // The table builds its expected text with strerror, so it would accept whatever strerror
    // returns. This line spells the message out, which proves that the errno value is rendered as
    // words and not as a number.
    EXPECT_EQ(PreRelease::releaseFailed(EPERM).localizedDescription(),
              "Bridge Agent SIGCONT failed: Operation not permitted");
}

TEST(TovikBridgeAgentExecutionErrors, PreReleaseErrorsCompareByCaseAndPayload) {
    EXPECT_EQ(PreRelease::invalidRequest("a"), PreRelease::invalidRequest("a"));
    EXPECT_NE(PreRelease::invalidRequest("a"), PreRelease::invalidRequest("b"));
    // Same payload, different case: comparing the text alone would wrongly call these equal.
    EXPECT_NE(PreRelease::invalidRequest("a"), PreRelease::unsafeRunRoot("a"));
    EXPECT_NE(PreRelease::releaseFailed(EPERM), PreRelease::releaseFailed(ESRCH));
    EXPECT_EQ(PreRelease::acknowledgementTimedOut(), PreRelease::acknowledgementTimedOut());
}

TEST(TovikBridgeAgentExecutionErrors, ValidationErrorsSayOnlyTheirFixedText) {
    EXPECT_EQ(Validation::inconsistentTerminalEvidence().localizedDescription(),
              "Bridge Agent terminal evidence is incomplete or contradictory");
    EXPECT_EQ(Validation::invalidExecutionTraceEvidence().localizedDescription(),
              "Bridge Agent execution trace is not derived from the exact retained stdout");
    EXPECT_EQ(Validation::inconsistentTerminalEvidence(), Validation::inconsistentTerminalEvidence());
    EXPECT_NE(Validation::inconsistentTerminalEvidence(), Validation::invalidExecutionTraceEvidence());
    // Three insertions of two distinct values must leave two elements. That needs equal errors to
    // hash alike as well as compare equal; otherwise the repeated one could survive as a third
    // element.
    const std::unordered_set<Validation> seen = {Validation::inconsistentTerminalEvidence(),
                                                 Validation::inconsistentTerminalEvidence(),
                                                 Validation::invalidExecutionTraceEvidence()};
    EXPECT_EQ(seen.size(), 2U);
}

} // namespace
} // namespace tovik::bridge
