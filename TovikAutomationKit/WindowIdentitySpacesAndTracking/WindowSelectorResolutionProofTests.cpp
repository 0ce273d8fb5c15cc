/*
 * Checks how Proof::make accepts or refuses a chosen window, what the resulting proof records, and
 * how windowMismatch later compares that proof with a window. Candidates come from window(), which
 * gives them an identity owned by kOwner, and a case then alters single properties of them.
 * resolutionError() turns a thrown refusal into a value, so the tests can compare which refusal
 * was reported. Some inputs are wrong in two ways, which makes the order of the checks part of the
 * expectation. The digest tests rebuild the candidate-set hash from literal JSON or compare hashes
 * before and after a change.
 */
#include <algorithm>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "TovikAutomationKit/WindowIdentitySpacesAndTracking/WindowSelectorResolutionProof.hpp"

namespace tovik::automation {
namespace {

using Proof = WindowSelectorResolutionProof;
using Error = Proof::ResolutionError;
using MatchKind = SelectorResolutionProof::MatchKind;
// The process that every window from window() belongs to. The second number tells apart two
// processes with the same id, so {412, 1} further down counts as another owner.
const ApplicationProcessIdentity kOwner{412, 1700000000000001};

// Builds a candidate whose identity agrees with its own id, owner and bounds, so it is acceptable
// until a test alters it. Windows made without an index all share index 0.
ServiceWindowInfo window(std::int64_t windowID, std::string title, std::int64_t index = 0) {
    ServiceWindowInfo info;
    info.windowID = windowID;
    info.title = std::move(title);
    info.index = index;
    info.bounds = platform::Rect{{10, 20}, {800, 600}};
    // The identity holds its own copy of the bounds. Tests can therefore change the listed bounds
    // and the captured bounds separately.
    info.mutationIdentity =
        WindowMutationIdentity{windowID, kOwner.processIdentifier, kOwner.processStartIdentity,
                               platform::Rect{{10, 20}, {800, 600}}, false};
    return info;
}

// The error `make` throws; records a failure when it builds a proof.
std::optional<Error> resolutionError(const std::function<void()>& make) {
    // Only the proof's own error type is caught. Another exception leaves the helper and fails the
    // test as uncaught.
    try {
        make();
    } catch (const Error& error) {
        return error;
    }
    // ADD_FAILURE does not stop the test, so the empty result matters: the caller's ASSERT_TRUE
    // ends the test before the missing error is dereferenced.
    ADD_FAILURE() << "built a proof";
    return std::nullopt;
}

TEST(WindowSelectorResolutionProofTest, NormalizedSelectors) {
    // A negative index is written out as given rather than refused at this stage.
    EXPECT_EQ(Proof::normalizedSelector(WindowSelection::index(-2)), "index:-2");
    // 4294967295 is the largest 32-bit unsigned value; a signed conversion on the way would print
    // -1.
    EXPECT_EQ(Proof::normalizedSelector(WindowSelection::id(4294967295U)), "id:4294967295");
    // Spaces, a newline and a no-break space are trimmed at the ends, while the two spaces inside
    // the title survive.
    EXPECT_EQ(Proof::normalizedSelector(WindowSelection::title(" \n Inbox  Mail\u00A0")),
              "title:Inbox  Mail");
    EXPECT_EQ(Proof::normalizedSelector(WindowSelection::automatic()), "automatic");
}

TEST(WindowSelectorResolutionProofTest, BoundsComeBeforeEveryOtherCheck) {
    std::vector<ServiceWindowInfo> candidates;
    for (std::int64_t id = 1; id <= 513; ++id)
        candidates.push_back(window(id, "w", id));
    // The stranger is not among the candidates, so this input breaks two rules. Getting the size
    // error shows that the size is checked before membership.
    const ServiceWindowInfo stranger = window(9999, "elsewhere");
    auto error =
        resolutionError([&] { Proof::make(WindowSelection::automatic(), candidates, stranger, kOwner); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, Error::candidateSetTooLarge(513));

    // With one entry removed, 512 remain and position 511 is the last of them. The limit is
    // inclusive: 512 pass and 513 do not.
    candidates.pop_back();
    const auto proof = Proof::make(WindowSelection::automatic(), candidates, candidates[511], kOwner);
    EXPECT_EQ(proof.candidateCount, 512);

    // A title of exactly 4096 bytes is still accepted, even though it belongs to a window that is
    // not selected.
    std::vector<ServiceWindowInfo> titled{window(1, std::string(4096, 'a')), window(2, "b")};
    EXPECT_EQ(Proof::make(WindowSelection::id(2), titled, titled[1], kOwner).winningCandidateCount, 1);
    // The accented letter takes two bytes in UTF-8: 4095 + 2 = 4097 bytes, but only 4096
    // characters. A limit counted in characters would let it pass.
    titled[0].title = std::string(4095, 'a') + "\u00E9"; // 4,097 bytes in fewer characters
    error = resolutionError([&] { Proof::make(WindowSelection::id(2), titled, stranger, kOwner); });
    ASSERT_TRUE(error);
    EXPECT_EQ(*error, Error::candidateFieldTooLarge());
}

TEST(WindowSelectorResolutionProofTest, RefusalsFollowTheirOrder) {
    const std::vector<ServiceWindowInfo> candidates{window(1, "Inbox", 0), window(2, "Drafts", 1)};
    // Both altered copies keep window id 2, which is in the candidate list. They are expected to
    // fail for their identity, not as strangers to the set.
    ServiceWindowInfo bare = candidates[1];
    bare.mutationIdentity.reset();
    ServiceWindowInfo otherGeneration = candidates[1];
    otherGeneration.mutationIdentity->ownerProcessStartIdentity += 1;
    struct Row {
        std::string name;
        WindowSelection selection;
        std::vector<ServiceWindowInfo> candidates;
        ServiceWindowInfo selected;
        Error error;
    };
    // The "no identity" row also asks for id 7, which its window does not have, so it shows that
    // the identity is judged before the selector. In "not a candidate" the selector does fit the
    // window, which leaves membership as the only reason to refuse.
    const std::vector<Row> rows{
        {"empty set",
         WindowSelection::automatic(),
         {},
         candidates[0],
         Error::selectedWindowNotInCandidateSet()},
        {"not a candidate", WindowSelection::id(3), candidates, window(3, "x"),
         Error::selectedWindowNotInCandidateSet()},
        {"no identity", WindowSelection::id(7), candidates, bare, Error::selectedWindowMissingIdentity()},
        {"other generation", WindowSelection::automatic(), candidates, otherGeneration,
         Error::selectedWindowMissingIdentity()},
        {"other id", WindowSelection::id(1), candidates, candidates[1],
         Error::selectedWindowDoesNotMatchSelector()},
        {"other index", WindowSelection::index(0), candidates, candidates[1],
         Error::selectedWindowDoesNotMatchSelector()},
        {"other title", WindowSelection::title("Inbox"), candidates, candidates[1],
         Error::selectedWindowDoesNotMatchSelector()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const auto error =
            resolutionError([&] { Proof::make(row.selection, row.candidates, row.selected, kOwner); });
        // ASSERT_TRUE returns from the test body, so a row that builds a proof ends the whole
        // loop. A wrong error only marks its row, and the next rows still run.
        ASSERT_TRUE(error);
        EXPECT_EQ(*error, row.error);
    }
}

TEST(WindowSelectorResolutionProofTest, WinnersFollowTheSelectorKind) {
    // Windows 2 and 3 share index 1 and both contain "Archive", while "inbox" differs from the
    // selector "Inbox" only in case. The winner counts below follow from these overlaps.
    const std::vector<ServiceWindowInfo> mail{window(1, "inbox", 0), window(2, "Inbox - Archive", 1),
                                              window(3, "Archive 2", 1)};
    // An exact title wins alone; a partial match does not count beside it.
    auto proof = Proof::make(WindowSelection::title("Inbox"), mail, mail[0], kOwner);
    // "Inbox" against the title "inbox" counts as exact, so letter case is ignored. Window 2
    // contains the word too, yet the count stays at 1.
    EXPECT_EQ(proof.matchKind, MatchKind::exactWindowTitle);
    EXPECT_EQ(proof.matchPrecedence, 2);
    EXPECT_EQ(proof.winningCandidateCount, 1);
    EXPECT_FALSE(proof.hasWinningTie);
    EXPECT_EQ(proof.scope, SelectorResolutionProof::Scope::window);
    EXPECT_EQ(proof.selectedProcessIdentity, kOwner);
    EXPECT_EQ(proof.selectedWindowIdentity, mail[0].mutationIdentity);

    // No title equals "Arch", so matching falls back to titles that contain it, which are windows
    // 2 and 3. The precedence goes from 2 to 3, a larger number for the weaker match.
    proof = Proof::make(WindowSelection::title("Arch"), mail, mail[2], kOwner);
    EXPECT_EQ(proof.matchKind, MatchKind::partialWindowTitle);
    EXPECT_EQ(proof.matchPrecedence, 3);
    EXPECT_EQ(proof.winningCandidateCount, 2);
    EXPECT_TRUE(proof.hasWinningTie);
    // A tie does not stop make() from building the proof. It is windowMismatch that reports it,
    // even for the same selector, window and owner the proof was made from.
    EXPECT_EQ(proof.windowMismatch(WindowSelection::title("Arch"), mail[2], kOwner), "ambiguous selector");

    // The selector is matched untrimmed: " Archive" is inside "Inbox - Archive" only.
    proof = Proof::make(WindowSelection::title(" Archive"), mail, mail[1], kOwner);
    // The recorded selector is the trimmed text although matching used the leading space, so the
    // two forms must be kept apart.
    EXPECT_EQ(proof.normalizedSelector, "title:Archive");
    EXPECT_EQ(proof.winningCandidateCount, 1);
    // Window 3 is titled "Archive 2", with no space before the word. Matching on the trimmed text
    // would accept it and build a proof here.
    EXPECT_TRUE(resolutionError([&] {
                    Proof::make(WindowSelection::title(" Archive"), mail, mail[2], kOwner);
                }).has_value());

    // An index can tie as well, since nothing in make() requires indices to be unique across the
    // candidates.
    proof = Proof::make(WindowSelection::index(1), mail, mail[2], kOwner);
    EXPECT_EQ(proof.matchKind, MatchKind::windowIndex);
    EXPECT_EQ(proof.winningCandidateCount, 2);

    proof = Proof::make(WindowSelection::id(3), mail, mail[2], kOwner);
    EXPECT_EQ(proof.matchKind, MatchKind::windowID);
    EXPECT_EQ(proof.matchPrecedence, 0);
    EXPECT_EQ(proof.winningCandidateCount, 1);

    // The automatic choice counts one winner out of three candidates, although the window passed
    // in is the second and not the first.
    proof = Proof::make(WindowSelection::automatic(), mail, mail[1], kOwner);
    EXPECT_EQ(proof.matchKind, MatchKind::automaticWindowRank);
    EXPECT_EQ(proof.matchPrecedence, 4);
    EXPECT_EQ(proof.winningCandidateCount, 1);
    EXPECT_FALSE(proof.hasWinningTie);
    EXPECT_EQ(proof.candidateCount, 3);
}

// Hashes a list through an otherwise ordinary proof. The list must not be empty, and its first
// entry must keep an identity matching kOwner, because that entry is the one selected.
std::string digestOf(const std::vector<ServiceWindowInfo>& candidates) {
    return Proof::make(WindowSelection::automatic(), candidates, candidates.front(), kOwner)
        .candidateSetSHA256;
}

TEST(WindowSelectorResolutionProofTest, DigestIsTheSortedBase64ArrayOfCanonicalCandidates) {
    ServiceWindowInfo plain = window(7, "a/b \"q\"", 2);
    plain.mutationIdentity.reset();
    plain.bounds = platform::Rect{{0, -0.5}, {800, 600}};
    const ServiceWindowInfo pinned = window(8, "Über", 0);
    // The literals fix the canonical form: keys in alphabetical order, no spaces, whole numbers
    // without a decimal point, the slash and the umlaut left unescaped. An absent identity drops
    // its key altogether instead of writing null.
    const std::vector<std::string> expectedCandidates{
        R"({"bounds":[[0,-0.5],[800,600]],"index":2,"title":"a/b \"q\"","windowID":7})",
        R"({"bounds":[[10,20],[800,600]],"index":0,"mutationIdentity":{"capturedBounds":[[10,20],[800,600]],)"
        R"("isMinimized":false,"ownerProcessIdentifier":412,"ownerProcessStartIdentity":1700000000000001,)"
        R"("windowID":8},"title":"Über","windowID":8})",
    };
    // Sorting is done on the JSON texts, before encoding. They first differ at the leading bounds
    // number, 0 against 10, so the window without an identity comes first.
    std::vector<std::string> sorted = expectedCandidates;
    std::sort(sorted.begin(), sorted.end());
    std::string array = "[";
    for (const std::string& candidate : sorted) {
        if (array.size() > 1)
            array += ",";
        // Base64 text contains no quote or backslash, so putting it between quotes already gives a
        // valid JSON string.
        array += "\"" +
                 platform::base64Encode(
                     std::span(reinterpret_cast<const std::uint8_t*>(candidate.data()), candidate.size())) +
                 "\"";
    }
    array += "]";
    const std::string expected = platform::crypto::hexEncode(platform::crypto::SHA256::hash(array));
    // The same two windows are passed in both orders and must give one digest, which the sorting
    // step makes possible.
    EXPECT_EQ(Proof::make(WindowSelection::id(8), {plain, pinned}, pinned, kOwner).candidateSetSHA256,
              expected);
    EXPECT_EQ(Proof::make(WindowSelection::id(8), {pinned, plain}, pinned, kOwner).candidateSetSHA256,
              expected);
}

TEST(WindowSelectorResolutionProofTest, DigestChangesWithAnyCandidateField) {
    const std::vector<ServiceWindowInfo> base{window(1, "One", 0), window(2, "Two", 1),
                                              window(3, "Three", 2)};
    const std::string digest = digestOf(base);
    // SHA-256 yields 32 bytes, hence 64 hexadecimal digits.
    EXPECT_EQ(digest.size(), 64U);
    EXPECT_EQ(digestOf({base[2], base[0], base[1]}), digest);
    EXPECT_EQ(digestOf(base), digest);

    // Each entry changes one recorded field. "Two" becoming "two" must alter the digest, although
    // title selectors ignore case, and a width change of 0.25 shows that fractions are not rounded
    // away.
    const std::vector<std::pair<std::string, std::function<void(ServiceWindowInfo&)>>> changes{
        {"title", [](ServiceWindowInfo& w) { w.title = "two"; }},
        {"bounds", [](ServiceWindowInfo& w) { w.bounds.size.width += 0.25; }},
        {"index", [](ServiceWindowInfo& w) { w.index = 5; }},
        {"window id", [](ServiceWindowInfo& w) { w.windowID = 22; }},
        {"identity", [](ServiceWindowInfo& w) { w.mutationIdentity->ownerProcessStartIdentity += 1; }},
        {"identity bounds", [](ServiceWindowInfo& w) { w.mutationIdentity->capturedBounds.reset(); }},
        {"no identity", [](ServiceWindowInfo& w) { w.mutationIdentity.reset(); }},
    };
    for (const auto& [name, change] : changes) {
        std::vector<ServiceWindowInfo> changed = base;
        // Only the second window is altered. digestOf selects the first, so the proof can still be
        // built when the change removes or alters an identity.
        change(changed[1]);
        EXPECT_NE(digestOf(changed), digest) << name;
    }
    // Fields outside the candidate record leave it alone.
    std::vector<ServiceWindowInfo> unrelated = base;
    // This is the window's own flag. The flag of the same name inside the identity does belong to
    // the hashed record.
    unrelated[1].isMinimized = true;
    unrelated[1].alpha = 0.5;
    EXPECT_EQ(digestOf(unrelated), digest);
}

TEST(WindowSelectorResolutionProofTest, WindowMismatchNamesTheFirstFailingAspect) {
    const std::vector<ServiceWindowInfo> candidates{window(1, "Inbox", 0), window(2, "Drafts", 1)};
    const WindowSelection selection = WindowSelection::title("Drafts");
    const SelectorResolutionProof proof = Proof::make(selection, candidates, candidates[1], kOwner);
    EXPECT_EQ(proof.windowMismatch(selection, candidates[1], kOwner), std::nullopt);

    ServiceWindowInfo restored = candidates[1];
    // The minimized flag of the identity is left out of the comparison, so minimizing or restoring
    // a window keeps its proof valid. Captured bounds are compared, as the "moved window" row
    // shows.
    restored.mutationIdentity->isMinimized = true;
    EXPECT_EQ(proof.windowMismatch(selection, restored, kOwner), std::nullopt);

    // A row may alter the proof, the window or neither. The live process identity is a separate
    // field so that it can also be absent.
    struct Row {
        std::string name;
        std::function<void(SelectorResolutionProof&, ServiceWindowInfo&)> tamper;
        std::optional<ApplicationProcessIdentity> processIdentity;
        std::string aspect;
    };
    // Kind and precedence are altered one at a time, so each has to fit the selector by itself.
    // The "selector" row differs from the right text by a single space, which is enough to be
    // refused.
    const std::vector<Row> rows{
        {"scope", [](auto& p, auto&) { p.scope = SelectorResolutionProof::Scope::application; }, kOwner,
         "selector scope"},
        {"selector", [](auto& p, auto&) { p.normalizedSelector = "title: Drafts"; }, kOwner,
         "normalized selector"},
        {"window title", [](auto&, auto& w) { w.title = "Inbox"; }, kOwner, "selected window selector"},
        {"kind", [](auto& p, auto&) { p.matchKind = MatchKind::partialWindowTitle; }, kOwner,
         "match kind or precedence"},
        {"precedence", [](auto& p, auto&) { p.matchPrecedence = 3; }, kOwner, "match kind or precedence"},
        {"upper-case digest",
         [](auto& p, auto&) {
             // In ASCII, subtracting 32 turns 'c' (99) into 'C' (67). The digest still denotes the
             // same bytes, so only its letter case can be the reason for refusal.
             std::transform(p.candidateSetSHA256.begin(), p.candidateSetSHA256.end(),
                            p.candidateSetSHA256.begin(),
                            [](char c) { return c >= 'a' && c <= 'f' ? char(c - 32) : c; });
         },
         kOwner, "candidate set"},
        {"short digest", [](auto& p, auto&) { p.candidateSetSHA256.pop_back(); }, kOwner, "candidate set"},
        {"513 candidates", [](auto& p, auto&) { p.candidateCount = 513; }, kOwner, "candidate set"},
        {"no winner", [](auto& p, auto&) { p.winningCandidateCount = 0; }, kOwner, "candidate set"},
        {"more winners than candidates",
         [](auto& p, auto&) {
             // Three winners cannot come from two candidates. The tie flag is set to agree with
             // the count, which leaves the count as the only contradiction.
             p.winningCandidateCount = 3;
             p.hasWinningTie = true;
         },
         kOwner, "candidate set"},
        {"tie without winners", [](auto& p, auto&) { p.hasWinningTie = true; }, kOwner, "candidate set"},
        {"tie",
         [](auto& p, auto&) {
             // Two winners out of two candidates with the flag set is consistent, so the
             // candidate-set check passes and the tie itself is reported. In the row above, the
             // flag contradicts a count of 1.
             p.winningCandidateCount = 2;
             p.hasWinningTie = true;
         },
         kOwner, "ambiguous selector"},
        {"no live generation", [](auto&, auto&) {}, std::nullopt, "selected window identity"},
        {"other generation", [](auto&, auto&) {}, ApplicationProcessIdentity{412, 1},
         "selected window identity"},
        {"window without identity", [](auto&, auto& w) { w.mutationIdentity.reset(); }, kOwner,
         "selected window identity"},
        {"proof without identity", [](auto& p, auto&) { p.selectedWindowIdentity.reset(); }, kOwner,
         "selected window identity"},
        {"moved window", [](auto&, auto& w) { w.mutationIdentity->capturedBounds->origin.x += 0.5; }, kOwner,
         "selected window identity"},
        {"other window", [](auto&, auto& w) { w.mutationIdentity->windowID = 9; }, kOwner,
         "selected window identity"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row works on fresh copies, so one row's tampering cannot reach the next.
        SelectorResolutionProof tampered = proof;
        ServiceWindowInfo selected = candidates[1];
        row.tamper(tampered, selected);
        EXPECT_EQ(tampered.windowMismatch(selection, selected, row.processIdentity), row.aspect);
    }
}

} // namespace
} // namespace tovik::automation
