/*
 * Pins the precedence numbers, the JSON form and the copying behaviour of the selector proof. One
 * helper builds a consistent application proof, and the tests vary it by adding a window, by
 * editing its encoded text or by calling `selecting`. Whole records are compared with the
 * defaulted equality, so a field lost on the way shows up without a check of its own. The mismatch
 * checks are not exercised here.
 */
#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikAutomationKit/ApplicationDiscoveryAndWindowInventory/DecodingFailureTesting.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"

namespace tovik::automation {
namespace {

namespace json = platform::json;
using platform::testing::expectJsonEquals;
using MatchKind = SelectorResolutionProof::MatchKind;

// Sixty-four lower-case hexadecimal digits, the form `candidateSetMismatch` asks of a digest.
const std::string kDigest(64, 'a');

SelectorResolutionProof proof(std::optional<WindowMutationIdentity> window = std::nullopt) {
    // Aggregate initialization goes by position, so reordering the struct's fields changes what
    // these values mean. The 3 is the precedence of `exactName`, and 1 winner out of 4 candidates
    // agrees with no tie. The process start value is the largest 64-bit unsigned number, which
    // would not survive a detour through a signed integer or a double.
    return SelectorResolutionProof{SelectorResolutionProof::Scope::application,
                                   "Editor",
                                   MatchKind::exactName,
                                   3,
                                   ApplicationProcessIdentity{501, 18446744073709551615ULL},
                                   window,
                                   kDigest,
                                   4,
                                   1,
                                   false};
}

TEST(SelectorResolutionProofTest, PrecedenceLaddersOfApplicationAndWindowKinds) {
    // All eleven kinds are listed, since numbers repeat across the two ladders: 3 is both
    // `exactName` and `partialWindowTitle`. A precedence therefore only ranks kinds of the same
    // ladder.
    const std::pair<MatchKind, std::int64_t> ladder[] = {
        {MatchKind::processIdentifier, 0}, {MatchKind::bundleIdentifier, 1},  {MatchKind::bundlePath, 2},
        {MatchKind::exactName, 3},         {MatchKind::exactExecutable, 4},   {MatchKind::fuzzyNameOrExecutable, 5},
        {MatchKind::windowID, 0},          {MatchKind::windowIndex, 1},       {MatchKind::exactWindowTitle, 2},
        {MatchKind::partialWindowTitle, 3}, {MatchKind::automaticWindowRank, 4},
    };
    // The raw value in the message tells which kind failed, which the number alone could not.
    for (const auto& [kind, value] : ladder) EXPECT_EQ(precedence(kind), value) << platform::rawValue(kind);
}

TEST(SelectorResolutionProofTest, EncodesInFieldOrderAndLeavesOutAnAbsentWindow) {
    // The text is compared exactly: key order counts, and `selectedWindowIdentity` must be missing
    // altogether, not written as null.
    EXPECT_EQ(json::encode(proof(), json::CoderOptions::plain()),
              R"({"scope":"application","normalizedSelector":"Editor","matchKind":"exactName","matchPrecedence":3,)"
              R"("selectedProcessIdentity":{"processIdentifier":501,"processStartIdentity":18446744073709551615},)"
              R"("candidateSetSHA256":")" + kDigest + R"(","candidateCount":4,"winningCandidateCount":1,)"
              R"("hasWinningTie":false})");
}

TEST(SelectorResolutionProofTest, RoundTripsWithAndWithoutWindow) {
    const WindowMutationIdentity window{42, 501, 18446744073709551615ULL, platform::Rect(1, 2, 3, 4), true};
    // The second value covers the optional window with its own optional bounds and minimized state
    // filled in.
    for (const SelectorResolutionProof& value : {proof(), proof(window)}) {
        const std::string text = json::encode(value, json::CoderOptions::bridge());
        EXPECT_EQ(json::decode<SelectorResolutionProof>(text, json::CoderOptions::bridge()), value);
    }
    // This record contradicts itself on purpose: 9 is not the precedence of `windowID`, "x" is no
    // digest, and 7 winners exceed a count of -1. It also has an explicit null window and an
    // unknown key, `extra`, neither of which may stop the decoding.
    const auto nullWindow = json::decode<SelectorResolutionProof>(
        R"({"scope":"window","normalizedSelector":"","matchKind":"windowID","matchPrecedence":9,)"
        R"("selectedProcessIdentity":{"processIdentifier":1,"processStartIdentity":2},"selectedWindowIdentity":null,)"
        R"("candidateSetSHA256":"x","candidateCount":-1,"winningCandidateCount":7,"hasWinningTie":true,"extra":1})",
        json::CoderOptions::plain());
    // Decoding keeps an inconsistent record as written; only the check judges it.
    EXPECT_EQ(nullWindow.scope, SelectorResolutionProof::Scope::window);
    EXPECT_EQ(nullWindow.matchPrecedence, 9);
    EXPECT_EQ(nullWindow.candidateCount, -1);
    EXPECT_FALSE(nullWindow.selectedWindowIdentity.has_value());
}

TEST(SelectorResolutionProofTest, RefusesUnlistedKindsAndMissingFields) {
    std::string text = json::encode(proof(), json::CoderOptions::plain());
    // Works on a fresh copy, so each row carries a single fault. Only the first occurrence is
    // replaced, and `from` must occur in the text: otherwise `find` gives `npos` and `replace`
    // throws `std::out_of_range`.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string copy = text;
        copy.replace(copy.find(from), from.size(), to);
        return copy;
    };
    // Three kinds of failure are told apart: a value outside the enum (raw values are
    // case-sensitive), a key that is gone, and a required key that holds null.
    const testing::RefusedText rows[] = {
        {replaced("\"exactName\"", "\"ExactName\""), json::DecodingError::Kind::dataCorrupted, "matchKind"},
        {replaced("\"application\"", "\"app\""), json::DecodingError::Kind::dataCorrupted, "scope"},
        {replaced("\"hasWinningTie\"", "\"tie\""), json::DecodingError::Kind::keyNotFound, "hasWinningTie"},
        {replaced("\"candidateCount\":4", "\"candidateCount\":null"), json::DecodingError::Kind::valueNotFound,
         "candidateCount"},
    };
    for (const auto& row : rows) testing::expectRefused<SelectorResolutionProof>(row);
}

TEST(SelectorResolutionProofTest, SelectingReplacesOnlyTheWindow) {
    const WindowMutationIdentity window{42, 501, 7, std::nullopt, std::nullopt};
    const SelectorResolutionProof withWindow = proof().selecting(window);
    EXPECT_EQ(withWindow.selectedWindowIdentity, window);
    // Clearing the window must give back the original proof, so `selecting` may leave no other
    // trace.
    EXPECT_EQ(withWindow.selecting(std::nullopt), proof());
    EXPECT_EQ(withWindow.selecting(window), withWindow);
    // Equality includes the window's minimized state, which `windowMismatch` leaves out; two
    // unequal proofs may thus still pass that check.
    EXPECT_NE(withWindow.selecting(window.withMinimizedState(true)), withWindow);
}

} // namespace
} // namespace tovik::automation
