/*
 * Pins down how selected-leaf evidence is validated, digested, compared and carried through JSON.
 * Args holds a valid menu-bar leaf; with() changes a fresh copy of it and make() passes the result
 * to the validating constructor. Expected digests come from handFramedDigest, which frames the
 * bytes without help from the class, and from literal vectors. The table-driven tests depend on
 * the defaults being valid: a row proves something about its own rule only while everything it
 * leaves untouched still passes.
 */
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

#include <cctype>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "TovikFoundation/SharedVocabulary/SharedVocabularyTesting.hpp"

namespace tovik {
namespace {

using Evidence = DesktopSelectedLeafEvidence;
using platform::Rect;
using testing::editedJson;
using testing::failsAsCorrupted;
using testing::failsWith;
using testing::fromPlainJson;
using testing::MemberEdit;
using testing::plainJson;

// Repeats the error's text as a literal, so a change of wording fails here. Decoding failures are
// expected to carry the same text as construction failures.
const std::string kInvalid = "Selected desktop leaf evidence is incomplete or internally inconsistent.";

// SHA-256 over texts framed by hand: an 8-byte big-endian length, then the bytes.
std::string handFramedDigest(const std::vector<std::string>& texts) {
    std::string buffer;
    for (const std::string& text : texts) {
        // Counts bytes, not characters, and is 64 bits wide so that the shift by 56 below is
        // defined whatever the width of size_t.
        std::uint64_t length = text.size();
        // Takes the most significant byte first: a length of 5 becomes seven zero bytes and then
        // 05, a length of 300 ends in 01 2c.
        for (int shift = 56; shift >= 0; shift -= 8) {
            buffer.push_back(static_cast<char>((length >> shift) & 0xff));
        }
        buffer += text;
    }
    return platform::crypto::hexEncode(platform::crypto::SHA256::hash(buffer));
}

// The three texts agree with the default candidateCount of 3, but the evidence cannot check that,
// since it receives just the digest and the count. That is why a later case can raise the count to
// 4 under the same digest and still construct.
const std::string kCandidateDigest = handFramedDigest({"Wi-Fi", "Battery", "Clock"});

// The arguments of one evidence value, defaulting to a valid menu-bar leaf.
struct Args {
    Evidence::Kind kind = Evidence::Kind::menuBarItem;
    std::string normalizedSelector = "wi-fi";
    Evidence::MatchKind matchKind = Evidence::MatchKind::normalizedExact;
    // Process id, start identity and no window. With the identifier absent as well, the title
    // takes part in the leaf digest by default, which the tests on changed titles rely on.
    DesktopActionTargetReceipt receipt{501, 88, std::nullopt};
    std::int64_t index = 3;
    std::string title = "Wi-Fi";
    std::optional<std::string> identifier;
    std::string role = "AXMenuBarItem";
    std::optional<std::string> subrole;
    // 24.5 has an exact binary form, so its bit pattern in the digest and its JSON text are both
    // free of rounding.
    Rect frame{1200, 0, 24.5, 22};
    std::string candidateSetSHA256 = kCandidateDigest;
    std::int64_t candidateCount = 3;
    std::int64_t winningCandidateCount = 1;
    bool hasWinningTie = false;

    // Runs the real constructor, so it throws invalidEvidence when the members break a rule. Args
    // itself checks nothing and can hold any broken combination.
    Evidence make() const {
        return Evidence(kind, normalizedSelector, matchKind, receipt, index, title, identifier, role, subrole, frame,
                        candidateSetSHA256, candidateCount, winningCandidateCount, hasWinningTie);
    }
};

// Starts from new defaults on each call, so changes never add up from one table row to the next.
Args with(const std::function<void(Args&)>& change) {
    Args args;
    change(args);
    return args;
}

// Fixes the order and spelling of the thirteen texts: kind, process id, start identity, window,
// index, title, identifier, role, subrole, then x, y, width and height. An absent window is
// written as a hyphen, while an absent identifier or subrole is an empty text, so each keeps its
// place in the sequence.
TEST(SelectedLeafDigest, FramesTheThirteenLeafTextsAsDocumented) {
    Args args;
    // The largest unsigned value must print as 18446744073709551615; a detour through a signed
    // 64-bit integer would print -1 and change the digest.
    args.receipt = {501, std::numeric_limits<std::uint64_t>::max(), std::nullopt};
    // The non-breaking hyphen must reach the digest unchanged. It takes three bytes in UTF-8, so
    // this title is framed with length 7 although it has five characters.
    args.title = "Wi\u2011Fi";
    // Coordinates are hashed as the 16 hexadecimal digits of their IEEE 754 bits. Negative zero
    // therefore gives 8000000000000000 and positive zero gives all zeros, while 24.5 gives
    // 4038800000000000.
    args.frame = Rect(-0.0, 0.0, 24.5, 22);
    const Evidence evidence = args.make();
    // Vector computed outside this code base.
    EXPECT_EQ(evidence.selectedLeafSHA256(), "a6ad40a1e378d0bd4c9f702fee22796c8eee25541de02acce2c0b54ca49317c1");
    EXPECT_EQ(evidence.selectedLeafSHA256(),
              handFramedDigest({"menuBarItem", "501", "18446744073709551615", "-", "3", "Wi\u2011Fi", "",
                                "AXMenuBarItem", "", "8000000000000000", "0000000000000000", "4038800000000000",
                                "4036000000000000"}));
}

// With a window id and an identifier present, the sixth text is empty although the title is still
// "Wi-Fi", and 4242 stands where the hyphen was. The role keeps its menu-bar default under a
// context-menu kind, which construction accepts because it does not tie role to kind.
TEST(SelectedLeafDigest, WindowAndIdentifierReplaceTheTitle) {
    Args windowed;
    windowed.kind = Evidence::Kind::dockContextMenuItem;
    windowed.receipt = {77, 1000, 4242};
    windowed.index = 0;
    windowed.identifier = "open-item";
    windowed.subrole = "AXMenuItemSubrole";
    // Negative coordinates set the top bit of the pattern: -10 becomes c024000000000000, where +10
    // would begin with 4024.
    windowed.frame = Rect(-10, -20.25, 100, 1);
    EXPECT_EQ(windowed.make().selectedLeafSHA256(),
              handFramedDigest({"dockContextMenuItem", "77", "1000", "4242", "0", "", "open-item", "AXMenuBarItem",
                                "AXMenuItemSubrole", "c024000000000000", "c034400000000000", "4059000000000000",
                                "3ff0000000000000"}));
}

TEST(SelectedLeafDigest, TitleCountsOnlyWithoutIdentifierAndWindow) {
    // Takes Args by value, so setting the title leaves the caller's copy alone and both calls in a
    // comparison differ in nothing else.
    const auto digestWithTitle = [](Args args, std::string title) {
        args.title = std::move(title);
        return args.make().selectedLeafSHA256();
    };
    const Args withIdentifier = with([](Args& a) { a.identifier = "com.apple.menuextra.wifi"; });
    EXPECT_EQ(digestWithTitle(withIdentifier, "Wi-Fi"), digestWithTitle(withIdentifier, "Wireless"));
    // The identifier is absent here, so this shows that a window id alone is enough to drop the
    // title.
    const Args withWindow = with([](Args& a) { a.receipt.windowID = 12; });
    EXPECT_EQ(digestWithTitle(withWindow, "Wi-Fi"), digestWithTitle(withWindow, "Wireless"));
    // Has neither identifier nor window, so the title is needed to tell two items apart; the rule
    // is the same for Dock items as for menu-bar items.
    const Args dockItem = with([](Args& a) {
        a.kind = Evidence::Kind::dockItem;
        a.role = "AXDockItem";
    });
    EXPECT_NE(digestWithTitle(dockItem, "Safari"), digestWithTitle(dockItem, "Mail"));
}

// Digests work on bits while rectangles compare by value, so -0.0 and 0.0 give equal frames but
// different proofs.
TEST(SelectedLeafDigest, SignedZeroChangesTheDigest) {
    const Evidence positive = with([](Args& a) { a.frame = Rect(0.0, 5, 10, 10); }).make();
    const Evidence negative = with([](Args& a) { a.frame = Rect(-0.0, 5, 10, 10); }).make();
    EXPECT_NE(positive.selectedLeafSHA256(), negative.selectedLeafSHA256());
    // The frames themselves are equal rectangles; only the proof tells them apart.
    EXPECT_EQ(positive.selectedFrame(), negative.selectedFrame());
    // The defaulted operator== also compares the stored leaf digest, and that member alone makes
    // these two values unequal.
    EXPECT_NE(positive, negative);
}

// An empty list hashes zero bytes. The pairs "ab", "c" and "a", "bc" join to the same three
// letters, so the length in front of each text is what keeps their digests apart.
TEST(CandidateSetDigest, IsTheFramedDigestInOrder) {
    EXPECT_EQ(Evidence::digestCandidateSet({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Evidence::digestCandidateSet({""}), "af5570f5a1810b7af78caf4bc70a660f0df51e42baf91d4de5b2328de0e83dfc");
    EXPECT_EQ(Evidence::digestCandidateSet({"ab", "c"}),
              "601d5476e2ccfe2c87a2bba7a322659734a05749d5b5aa781f513e4912db0d5f");
    EXPECT_EQ(Evidence::digestCandidateSet({"a", "bc"}),
              "3fafa1cf2f19a7c1129beb20cf0983f73a489a221fc0dd2f16d1be292d089205");
    EXPECT_EQ(Evidence::digestCandidateSet({"Wi-Fi", "Battery", "Clock"}), kCandidateDigest);
    // Order is part of the digest: the same texts with the first two swapped count as another
    // candidate set.
    EXPECT_NE(Evidence::digestCandidateSet({"Battery", "Wi-Fi", "Clock"}), kCandidateDigest);
}

TEST(DesktopSelectedLeafEvidence, ConstructionSetsPrecedenceAndDigest) {
    const std::vector<std::pair<Evidence::MatchKind, std::int64_t>> precedences = {
        {Evidence::MatchKind::index, 0},
        {Evidence::MatchKind::exact, 1},
        {Evidence::MatchKind::normalizedExact, 2},
        {Evidence::MatchKind::punctuationFolded, 3},
        {Evidence::MatchKind::partial, 4},
    };
    for (const auto& [kind, expected] : precedences) {
        // The lambda below captures this plain variable instead of the structured binding, whose
        // capture some compilers reject.
        const Evidence::MatchKind matchKind = kind;
        EXPECT_EQ(precedence(matchKind), expected);
        // The selector stays "wi-fi" even for an index match, and the value is still canonical:
        // validation does not compare the selector's text with the match kind.
        const Evidence evidence = with([&](Args& a) { a.matchKind = matchKind; }).make();
        EXPECT_EQ(evidence.matchPrecedence(), expected);
        EXPECT_TRUE(evidence.isCanonical());
    }
}

// One table row: the name labels failures through SCOPED_TRACE, and the change is applied to
// default Args. Both the refused and the accepted tables use it.
struct RuleCase {
    std::string name;
    std::function<void(Args&)> change;
};

// Rows aim at one rule each and adjust related members where needed. Three winners out of two
// candidates also sets the tie flag, so the excess is the sole fault. The row without candidates
// sets the winners to 0 too, which keeps winners from exceeding candidates but breaks the rule of
// at least one winner as well.
std::vector<RuleCase> brokenRules() {
    // NaN compares false with every number, so a check such as width <= 0 would let it through;
    // the NaN rows require validation to test for it in its own right.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    return {
        {"empty selector", [](Args& a) { a.normalizedSelector = ""; }},
        {"pid 0", [](Args& a) { a.receipt.processIdentifier = 0; }},
        {"negative pid", [](Args& a) { a.receipt.processIdentifier = -4; }},
        {"start identity 0", [](Args& a) { a.receipt.processStartIdentity = 0; }},
        {"window id 0", [](Args& a) { a.receipt.windowID = 0; }},
        {"negative window id", [](Args& a) { a.receipt.windowID = -1; }},
        {"negative index", [](Args& a) { a.index = -1; }},
        {"empty title", [](Args& a) { a.title = ""; }},
        {"blank title", [](Args& a) { a.title = " \n\t\u00a0\u2028 "; }},
        {"empty role", [](Args& a) { a.role = ""; }},
        {"zero width", [](Args& a) { a.frame = Rect(0, 0, 0, 10); }},
        {"zero height", [](Args& a) { a.frame = Rect(0, 0, 10, 0); }},
        {"null frame", [](Args& a) { a.frame = Rect::null(); }},
        {"NaN origin", [nan](Args& a) { a.frame = Rect(nan, 0, 10, 10); }},
        {"NaN width", [nan](Args& a) { a.frame = Rect(0, 0, nan, 10); }},
        {"infinite height", [inf](Args& a) { a.frame = Rect(0, 0, 10, inf); }},
        {"infinite y", [inf](Args& a) { a.frame = Rect(0, -inf, 10, 10); }},
        {"uppercase candidate digest",
         [](Args& a) {
             // The cast to unsigned char is required because std::toupper is undefined for
             // negative char values. Digits do not change, so the row depends on the digest
             // containing at least one letter.
             for (char& c : a.candidateSetSHA256) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         }},
        {"63-character candidate digest", [](Args& a) { a.candidateSetSHA256.pop_back(); }},
        {"65-character candidate digest", [](Args& a) { a.candidateSetSHA256 += "0"; }},
        {"non-hex candidate digest", [](Args& a) { a.candidateSetSHA256.back() = 'g'; }},
        {"no candidates", [](Args& a) { a.candidateCount = 0; a.winningCandidateCount = 0; }},
        {"no winners", [](Args& a) { a.winningCandidateCount = 0; }},
        {"more winners than candidates", [](Args& a) { a.candidateCount = 2; a.winningCandidateCount = 3; a.hasWinningTie = true; }},
        {"tie of two without flag", [](Args& a) { a.winningCandidateCount = 2; a.hasWinningTie = false; }},
        {"single winner with flag", [](Args& a) { a.hasWinningTie = true; }},
    };
}

TEST(DesktopSelectedLeafEvidence, EachBrokenRuleIsRefusedAtConstruction) {
    for (const RuleCase& rule : brokenRules()) {
        SCOPED_TRACE(rule.name);
        const Args args = with(rule.change);
        // Catches by hand instead of using EXPECT_THROW, so that the error's kind and texts can be
        // examined after the throw.
        try {
            (void)args.make();
            // Reached when make() returns normally. ADD_FAILURE records the failure without
            // leaving the loop, so the remaining rows still run.
            ADD_FAILURE() << "constructed";
        } catch (const DesktopSelectedLeafEvidenceError& error) {
            EXPECT_EQ(error, DesktopSelectedLeafEvidenceError::invalidEvidence());
            EXPECT_EQ(error.localizedDescription(), kInvalid);
            EXPECT_EQ(error.failureReason(), std::nullopt);
            EXPECT_EQ(error.recoverySuggestion(), std::nullopt);
        }
    }
}

TEST(DesktopSelectedLeafEvidence, AcceptedEdgeValues) {
    // Marks the near side of the refused rules. A negative size passes although a zero size is
    // refused, a role of one space passes although a blank title is refused, and three winners out
    // of three candidates is the largest tie allowed.
    const std::vector<RuleCase> accepted = {
        {"negative coordinates", [](Args& a) { a.frame = Rect(-1440, -900, 30, 20); }},
        {"negative size", [](Args& a) { a.frame = Rect(10, 10, -5, -5); }},
        {"index 0", [](Args& a) { a.index = 0; }},
        {"absent subrole and identifier", [](Args& a) { a.subrole.reset(); a.identifier.reset(); }},
        {"empty identifier and subrole", [](Args& a) { a.identifier = ""; a.subrole = ""; }},
        {"title with surrounding blanks", [](Args& a) { a.title = "  Clock\n"; }},
        {"role made of a space", [](Args& a) { a.role = " "; }},
        {"tie of all candidates", [](Args& a) { a.winningCandidateCount = 3; a.hasWinningTie = true; }},
        {"largest start identity", [](Args& a) { a.receipt.processStartIdentity = std::numeric_limits<std::uint64_t>::max(); }},
    };
    for (const RuleCase& c : accepted) {
        SCOPED_TRACE(c.name);
        const Evidence evidence = with(c.change).make();
        EXPECT_TRUE(evidence.isCanonical());
        // Decoding validates again, so each edge value must survive both directions. The largest
        // start identity is the hardest: 2^64 - 1 has no exact double, and a reader going through
        // floating point would change it and so break the leaf digest.
        EXPECT_EQ(fromPlainJson<Evidence>(plainJson(evidence)), evidence);
    }
}

TEST(DesktopSelectedLeafEvidence, SelectingRestatesTheSameLeaf) {
    const Evidence original = Args().make();
    // Replaces the selector, match kind, winner count and tie flag, and carries over the rest. The
    // precedence follows the new match kind, from 2 for normalizedExact to 4 for partial.
    const Evidence reselected = original.selecting("wi", Evidence::MatchKind::partial, 2, true);
    EXPECT_EQ(reselected.normalizedSelector(), "wi");
    EXPECT_EQ(reselected.matchKind(), Evidence::MatchKind::partial);
    EXPECT_EQ(reselected.matchPrecedence(), 4);
    EXPECT_EQ(reselected.winningCandidateCount(), 2);
    EXPECT_TRUE(reselected.hasWinningTie());
    EXPECT_EQ(reselected.candidateSetSHA256(), original.candidateSetSHA256());
    EXPECT_EQ(reselected.candidateCount(), original.candidateCount());
    EXPECT_EQ(reselected.selectedLeafSHA256(), original.selectedLeafSHA256());
    EXPECT_TRUE(reselected.hasSameResolvedLeaf(original));
    EXPECT_TRUE(original.hasSameResolvedLeaf(reselected));
    // Equality covers the selector fields as well, so two values can name the same leaf and still
    // be unequal.
    EXPECT_NE(reselected, original);

    EXPECT_THROW((void)original.selecting("", Evidence::MatchKind::exact, 1, false), DesktopSelectedLeafEvidenceError);
    // The set has three candidates, so four winners are refused; the tie flag is already true and
    // is not the cause.
    EXPECT_THROW((void)original.selecting("wi", Evidence::MatchKind::exact, 4, true), DesktopSelectedLeafEvidenceError);
    EXPECT_THROW((void)original.selecting("wi", Evidence::MatchKind::exact, 2, false), DesktopSelectedLeafEvidenceError);
}

TEST(DesktopSelectedLeafEvidence, SameResolvedLeafComparesTheLeafNotTheSelector) {
    const Evidence base = Args().make();
    struct Case {
        std::string name;
        std::function<void(Args&)> change;
        bool same;
    };
    // Each row is built as a valid value and compared with the default one. Changes to the leaf or
    // the candidate set must give false, while the last two rows alter just the selector, match
    // kind or tie and must give true.
    const std::vector<Case> cases = {
        {"different title without identifier or window", [](Args& a) { a.title = "Battery"; }, false},
        {"different kind", [](Args& a) { a.kind = Evidence::Kind::dockItem; }, false},
        {"different pid", [](Args& a) { a.receipt.processIdentifier = 502; }, false},
        {"different start identity", [](Args& a) { a.receipt.processStartIdentity = 89; }, false},
        {"window added", [](Args& a) { a.receipt.windowID = 5; }, false},
        {"different index", [](Args& a) { a.index = 4; }, false},
        {"identifier added", [](Args& a) { a.identifier = "wifi"; }, false},
        {"different role", [](Args& a) { a.role = "AXMenuItem"; }, false},
        {"subrole added", [](Args& a) { a.subrole = "AXMenuExtra"; }, false},
        {"moved frame", [](Args& a) { a.frame = Rect(1201, 0, 24.5, 22); }, false},
        {"other candidate set", [](Args& a) { a.candidateSetSHA256 = handFramedDigest({"Wi-Fi"}); a.candidateCount = 1; }, false},
        {"other candidate count", [](Args& a) { a.candidateCount = 4; }, false},
        {"other selector and match", [](Args& a) { a.normalizedSelector = "3"; a.matchKind = Evidence::MatchKind::index; }, true},
        {"other tie", [](Args& a) { a.winningCandidateCount = 2; a.hasWinningTie = true; }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(base.hasSameResolvedLeaf(with(c.change).make()), c.same);
    }

    // With an identifier (or a window), the receiver does not compare titles.
    const Args identified = with([](Args& a) { a.identifier = "wifi"; });
    // Copied from the identified leaf so that both sides carry the same identifier and the title
    // is the single difference. The window case below is built the same way.
    Args retitled = identified;
    retitled.title = "Wireless";
    EXPECT_TRUE(identified.make().hasSameResolvedLeaf(retitled.make()));
    const Args windowed = with([](Args& a) { a.receipt.windowID = 9; });
    Args windowedRetitled = windowed;
    windowedRetitled.title = "Wireless";
    EXPECT_TRUE(windowed.make().hasSameResolvedLeaf(windowedRetitled.make()));
}

TEST(DesktopSelectedLeafEvidenceJson, WritesFieldNamesAndLeavesOutAbsentOptionals) {
    const Evidence evidence = Args().make();
    // Absent identifier, subrole and window id leave no key behind, not even a null. The frame is
    // written as an origin pair and a size pair, and the receipt writes its start identity both as
    // a number and as a decimal string.
    platform::testing::expectJsonEquals(
        plainJson(evidence),
        R"({"kind":"menuBarItem","normalizedSelector":"wi-fi","matchKind":"normalizedExact","matchPrecedence":2,
            "selectedTargetReceipt":{"pid":501,"process_start_identity":88,"process_start_identity_decimal":"88"},
            "selectedIndex":3,"selectedTitle":"Wi-Fi","selectedRole":"AXMenuBarItem",
            "selectedFrame":[[1200,0],[24.5,22]],"selectedLeafSHA256":")" +
            evidence.selectedLeafSHA256() + R"(","candidateSetSHA256":")" + kCandidateDigest +
            R"(","candidateCount":3,"winningCandidateCount":1,"hasWinningTie":false})");
    EXPECT_EQ(fromPlainJson<Evidence>(plainJson(evidence)), evidence);

    const Evidence full = with([](Args& a) {
                              a.identifier = "wifi";
                              a.subrole = "AXMenuExtra";
                              a.receipt.windowID = 31;
                          }).make();
    const std::string json = plainJson(full);
    EXPECT_NE(json.find(R"("selectedIdentifier":"wifi")"), std::string::npos);
    EXPECT_NE(json.find(R"("selectedSubrole":"AXMenuExtra")"), std::string::npos);
    EXPECT_EQ(fromPlainJson<Evidence>(json), full);
}

// Whichever field is at fault, a failed validation is reported as corrupted data at
// selectedLeafSHA256 with the constructor's message, because the rules are checked on the whole
// value once its fields have been read.
TEST(DesktopSelectedLeafEvidenceJson, DecodingRevalidatesAgainstTheLeafDigestKey) {
    const std::string json = plainJson(Args().make());
    using M = MemberEdit;
    // Each edit leaves JSON that is readable field by field, so validation alone can refuse it.
    // Partial calls for precedence 4, not 3. The changed title is noticed because this leaf has
    // neither identifier nor window. The candidate digest is well-formed lowercase hexadecimal, so
    // just a comparison with the recomputed leaf digest exposes it.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"precedence disagrees with match kind",
         editedJson(json, {M::set("matchKind", "partial"), M::set("matchPrecedence", 3)})},
        {"title changed under the digest", editedJson(json, {M::set("selectedTitle", "Battery")})},
        {"digest in upper case",
         editedJson(json, {M::set("selectedLeafSHA256", platform::text::uppercased(Args().make().selectedLeafSHA256()))})},
        {"digest of another leaf", editedJson(json, {M::set("selectedLeafSHA256", kCandidateDigest)})},
        {"tie flag without tie", editedJson(json, {M::set("hasWinningTie", true)})},
        {"empty frame", editedJson(json, {M::set("selectedFrame", platform::json::parse("[[0,0],[0,22]]"))})},
        {"blank title", editedJson(json, {M::set("selectedTitle", "  ")})},
        {"empty selector", editedJson(json, {M::set("normalizedSelector", "")})},
    };
    for (const auto& [name, broken] : cases) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(failsAsCorrupted<Evidence>(broken, "selectedLeafSHA256", kInvalid));
    }
}

// Failures met while reading a single field keep their own kind and path and are not turned into
// the validation error at selectedLeafSHA256.
TEST(DesktopSelectedLeafEvidenceJson, ReaderAndReceiptErrorsPassThrough) {
    const std::string json = plainJson(Args().make());
    using M = MemberEdit;
    using Kind = platform::json::DecodingError::Kind;
    EXPECT_TRUE(failsWith<Evidence>(editedJson(json, {M::set("kind", "dock_item")}), Kind::dataCorrupted, "kind"));
    EXPECT_TRUE(failsWith<Evidence>(editedJson(json, {M::set("matchKind", "fuzzy")}), Kind::dataCorrupted, "matchKind"));
    EXPECT_TRUE(failsWith<Evidence>(editedJson(json, {M::remove("candidateCount")}), Kind::keyNotFound, "candidateCount"));
    // Four bare numbers are not a frame: the first element has to be the origin pair, so the
    // mismatch is reported at index 0 inside selectedFrame.
    EXPECT_TRUE(failsWith<Evidence>(editedJson(json, {M::set("selectedFrame", platform::json::parse("[1,2,3,4]"))}),
                                    Kind::typeMismatch, "selectedFrame.Index 0"));
    // The nested receipt refuses its own fields, so the path runs through selectedTargetReceipt
    // and the message is the receipt's, not kInvalid.
    EXPECT_TRUE(failsAsCorrupted<Evidence>(
        editedJson(json, {M::set("selectedTargetReceipt",
                                 platform::json::parse(R"({"pid":501,"process_start_identity":88,"window_id":0})"))}),
        "selectedTargetReceipt.process_start_identity_decimal", "Desktop action target receipt fields are inconsistent"));
}

} // namespace
} // namespace tovik
