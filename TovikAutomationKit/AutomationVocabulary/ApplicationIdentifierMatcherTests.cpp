/*
 * Checks how a selector string picks one application out of a candidate list, and the digest that
 * records which list it was picked from. Most tests build candidates with the small helpers below,
 * run them through Matcher::resolution, and compare index, match kind and winner counts with
 * hand-worked tables. The digest tests rebuild the hashed text independently and pin fixed hex
 * values, so a change in serialization shows up even when matching still works. Other tests hold
 * the unchecked queries, bestMatchIndex, matchKind and matches, to the same matching rules. The
 * last groups cover the size limits and the proof made from a resolution.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Platform/Core/Base64.hpp"
#include "Platform/Core/Crypto/Hex.hpp"
#include "Platform/Core/Crypto/SHA256.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"

namespace tovik::automation {
namespace {

using Matcher = ApplicationIdentifierMatcher;
using Candidate = Matcher::Candidate;
using MatchKind = Matcher::MatchKind;

// Leaves the bundle identifier and both paths unset, so such a candidate can be reached only by
// process id or by name. The defaults permit fuzzy matching and earn the regular-application
// bonus.
Candidate app(std::int32_t pid, std::string name, bool fuzzy = true, bool regular = true) {
    return Candidate{pid, std::nullopt, std::move(name), std::nullopt, std::nullopt, fuzzy, regular};
}

// Has no bundle identifier, which makes it the case for an omitted key in the digest. Its
// executable's last component equals its name, so "Alpha" fits two match kinds at once.
Candidate alpha() {
    return Candidate{501,
                     std::nullopt,
                     "Alpha",
                     "/Applications/Alpha.app",
                     "/Applications/Alpha.app/Contents/MacOS/Alpha",
                     true,
                     true};
}

// The counterpart to alpha(): a bundle identifier but no bundle path, and both flags off. The
// fixed digests depend on these exact values, so editing a field here means recomputing them.
Candidate beta() {
    return Candidate{502, "com.example.beta", "Beta?", std::nullopt, "/opt/beta/bin/beta", false, false};
}

// A selector that picks nobody yields no resolution and hence no digest. That is recorded as a
// failure and an empty string is returned, so the calling test carries on without dereferencing an
// empty optional.
std::string digestOf(const std::vector<Candidate>& candidates, std::string_view selector) {
    const auto resolution = Matcher::resolution(selector, candidates);
    EXPECT_TRUE(resolution.has_value()) << selector;
    return resolution ? resolution->candidateSetSHA256 : std::string();
}

// The digest input is built in three steps: each candidate becomes a JSON object with sorted keys
// and unset fields left out, the object's bytes become Base64, and the Base64 strings form a JSON
// array whose SHA-256 is written in lowercase hex.
TEST(ApplicationIdentifierMatcherDigest, WorkedCandidateSerializesCanonically) {
    const std::string object =
        R"({"allowsFuzzyMatching":true,"bundlePath":"/Applications/Alpha.app",)"
        R"("executablePath":"/Applications/Alpha.app/Contents/MacOS/Alpha","isRegularApplication":true,)"
        R"("name":"Alpha","processIdentifier":501})";
    // Pins the literal before it is encoded, so a typing slip fails here and not as an opaque hash
    // mismatch. 198 bytes are 66 groups of three, giving 264 Base64 characters with no padding.
    ASSERT_EQ(object.size(), 198u);
    const std::string array =
        "[\"" + platform::base64Encode(std::span(reinterpret_cast<const std::uint8_t*>(object.data()), object.size())) +
        "\"]";
    const std::string expected = "04e946d7fd4a20897ea06ea7132c9d654297535a1a441ef477fd217b53bb440a";
    // Ties the constant to the text built above first. If this holds and the next check fails, the
    // matcher's serialization has changed, not the expectation.
    ASSERT_EQ(platform::crypto::hexEncode(platform::crypto::SHA256::hash(array)), expected);
    EXPECT_EQ(digestOf({alpha()}, "alpha"), expected);
}

TEST(ApplicationIdentifierMatcherDigest, FixedDigestsDoNotDependOnOrderAndKeepSolidiThemselves) {
    // Beta's Base64 holds a "/", which an escaping writer would turn into "\/".
    EXPECT_EQ(digestOf({beta()}, "PID:502"), "eb490aeb82237c092319f403b25a092546f896a7cb6a1732bd4f72010b280d07");
    // One value serves both input orders, so the digest identifies a set of candidates and not the
    // sequence they were listed in.
    const std::string both = "75336df48c49f6efec4778b746b659a51c48034b82c4f431d01a37367dd13eb5";
    EXPECT_EQ(digestOf({alpha(), beta()}, "PID:501"), both);
    EXPECT_EQ(digestOf({beta(), alpha()}, "PID:501"), both);

    // The two flags are part of the hashed object, so changing one alone must change the digest
    // even though PID:501 still selects the same process.
    Candidate flipped = alpha();
    flipped.isRegularApplication = false;
    EXPECT_NE(digestOf({flipped, beta()}, "PID:501"), both);
    // Starts from beta(), where the flag is false, so setting it to true is the change being
    // tested.
    Candidate fuzzyOff = beta();
    fuzzyOff.allowsFuzzyMatching = true;
    EXPECT_NE(digestOf({alpha(), fuzzyOff}, "PID:501"), both);
}

TEST(ApplicationIdentifierMatcherDigest, InvalidTextIsRepairedRatherThanRefused) {
    // The byte FF can never occur in UTF-8. It is replaced by U+FFFD, whose encoding is EF BF BD,
    // so both candidates serialize to the same text and share a digest.
    Candidate broken = app(7, "Bad\xFF");
    Candidate repaired = app(7, "Bad\xEF\xBF\xBD");
    EXPECT_EQ(digestOf({broken}, "PID:7"), digestOf({repaired}, "PID:7"));
}

TEST(ApplicationIdentifierMatcherSelection, ProcessIdentifierSelectors) {
    // Several names are decoys that spell out a selector. Index 1 is literally named "PID: 812"
    // and index 4 "PID:", yet those selectors find nothing: once the prefix is recognised, an
    // unusable number does not fall back to name matching.
    const std::vector<Candidate> candidates = {app(812, "Alpha"),    app(900, "PID: 812"), app(901, "812"),
                                               app(-5, "Negative"),  app(902, "PID:"),
                                               app(903, "PID:\u0301" "812")};
    struct Case {
        const char* selector;
        std::optional<std::int64_t> index;
        std::optional<MatchKind> kind;
    };
    // Only decimal digits with an optional sign are read. 0x32c equals 812 but is refused, and
    // 2147483648 is one above the largest 32-bit signed value, so it is refused and not wrapped. A
    // selector that is empty after trimming matches nobody.
    const Case cases[] = {
        {"PID:812", 0, MatchKind::processIdentifier},
        {"pid:812", 0, MatchKind::processIdentifier},
        {"pıd:812", 0, MatchKind::processIdentifier}, // dotless ı upper-cases to I
        {" \tPID:+812\n", 0, MatchKind::processIdentifier},
        {"PID:-5", 3, MatchKind::processIdentifier},
        {"PID: 812", std::nullopt, std::nullopt},
        {"PID:812 ", 0, MatchKind::processIdentifier}, // trimmed first
        {"PID:", std::nullopt, std::nullopt},
        {"PID:+", std::nullopt, std::nullopt},
        {"PID:0x32c", std::nullopt, std::nullopt},
        {"PID:2147483648", std::nullopt, std::nullopt},
        {"PID:813", std::nullopt, std::nullopt},
        // The accent belongs to the fourth character, so the prefix is not "PID:" and the text
        // kinds decide.
        {"PID:\u0301" "812", 5, MatchKind::exactName},
        {"812", 2, MatchKind::exactName},
        {"", std::nullopt, std::nullopt},
        {" \u2028\u00A0", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(Matcher::bestMatchIndex(c.selector, candidates), c.index);
        // Both entry points must agree on the same selector, since one returns a bare index and
        // the other the full record.
        const auto resolution = Matcher::resolution(c.selector, candidates);
        EXPECT_EQ(resolution.has_value(), c.index.has_value());
        if (resolution) {
            EXPECT_EQ(resolution->matchKind, c.kind);
            EXPECT_EQ(resolution->candidateCount, static_cast<std::int64_t>(candidates.size()));
            EXPECT_EQ(resolution->normalizedSelector, Matcher::normalized(c.selector));
        }
    }
    // Trimming covers Unicode spaces and line separators as well as ASCII ones. It leaves the
    // inside alone: the plus sign and the letter case survive.
    EXPECT_EQ(Matcher::normalized(" \t\u3000PID:+812\u2029\u0085"), "PID:+812");
}

// The form as every reader of it sees it: the selection above and the bridge's read plan both
// ask this, so a selector is a process id to both or to neither.
TEST(ApplicationIdentifierMatcherSelection, ProcessIdentifierFormIsTheFirstFourCharacters) {
    using Form = Matcher::ProcessIdentifierSelector;
    // Two levels of absence matter here. No Form means the text is not a process id selector and
    // other match kinds may apply; a Form holding nothing means the prefix was there but the
    // number was unusable.
    struct Case {
        const char* selector;
        std::optional<Form> form;
    };
    const Case cases[] = {
        {"PID:812", Form{812}},
        {" pid:+812\n", Form{812}},
        {"pıd:812", Form{812}}, // two bytes for the ı, still four characters
        {"PID:-5", Form{-5}},
        {"PID:0", Form{0}},
        {"PID:", Form{std::nullopt}},
        {"PID: 812", Form{std::nullopt}},
        {"PID:0x32c", Form{std::nullopt}},
        {"PID:2147483648", Form{std::nullopt}},
        {"PID:\u0301812", std::nullopt}, // the accent joins the colon: another fourth character
        {"PI\u0301D:812", std::nullopt},
        {"PID812", std::nullopt},
        {"812", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(Matcher::processIdentifierSelector(c.selector), c.form);
    }
}

TEST(ApplicationIdentifierMatcherSelection, ExactKindsInOrderOfPrecedence) {
    const std::string eAcute = "\xC3\xA9";
    const std::string eAcuteDecomposed = "e\xCC\x81";
    // Carries the next candidate's bundle identifier as its name and stands earlier in the list,
    // so a lookup of that text shows that the match kind outranks list position.
    const Candidate byName{1, "com.example.other", "com.example.editor", std::nullopt, std::nullopt, true, true};
    // The path holds the composed é while a selector below uses e plus a combining accent. They
    // match because canonically equivalent text compares equal; a trailing slash, however, makes a
    // bundle path differ.
    const Candidate byBundle{2, "com.example.editor", "Editor", "/Applications/Caf" + eAcute + ".app",
                             "/Applications/Editor.app/Contents/MacOS/EditorBin", true, true};
    const Candidate prohibited{3, std::nullopt, "Agent", std::nullopt, "/usr/libexec/agentd/", false, false};
    const std::vector<Candidate> candidates = {byName, byBundle, prohibited};
    struct Case {
        std::string selector;
        std::optional<std::int64_t> index;
        std::optional<MatchKind> kind;
    };
    // Executables match on the full path or its last component, ignoring case. "Editor.app" finds
    // nothing although it sits inside an executable path, because directories in the middle are
    // not searched. For "edit", index 1 scores 100 + 80 + 50 - 6 = 224 and index 0 only 50 - 18 =
    // 32.
    const Case cases[] = {
        {"com.example.editor", 1, MatchKind::bundleIdentifier},
        {"COM.example.editor", 0, MatchKind::exactName}, // bundle identifiers keep case; names do not
        {"/Applications/Caf" + eAcuteDecomposed + ".app", 1, MatchKind::bundlePath},
        {"/Applications/Caf" + eAcute + ".app/", std::nullopt, std::nullopt},
        {"editor", 1, MatchKind::exactName},
        {"Editor.app", std::nullopt, std::nullopt},
        {"EDITORBIN", 1, MatchKind::exactExecutable},
        {"/applications/editor.app/contents/macos/editorbin", 1, MatchKind::exactExecutable},
        {"agent", 2, MatchKind::exactName},
        {"AGENTD", 2, MatchKind::exactExecutable}, // trailing slash ignored
        {"agen", std::nullopt, std::nullopt},     // a background-only application is never fuzzy
        {"edit", 1, MatchKind::fuzzyNameOrExecutable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selector);
        EXPECT_EQ(Matcher::bestMatchIndex(c.selector, candidates), c.index);
        const auto resolution = Matcher::resolution(c.selector, candidates);
        ASSERT_EQ(resolution.has_value(), c.index.has_value());
        if (resolution) {
            EXPECT_EQ(resolution->matchKind, c.kind);
        }
    }
}

TEST(ApplicationIdentifierMatcherSelection, TiedWinnersAreCountedAndSuggested) {
    Candidate first = app(812, "Alpha");
    first.bundleIdentifier = "com.example.shared";
    Candidate second = app(813, "Second");
    second.bundleIdentifier = "com.example.shared";
    // Listed first and matching by exact name, but that is a weaker kind than a bundle identifier,
    // so it neither wins nor adds to the count of tied winners.
    const Candidate named = app(814, "com.example.shared");
    const auto resolution = Matcher::resolution("com.example.shared", {named, first, second});
    ASSERT_TRUE(resolution.has_value());
    EXPECT_EQ(resolution->index, 1);
    EXPECT_EQ(resolution->matchKind, MatchKind::bundleIdentifier);
    EXPECT_EQ(resolution->winningCandidateCount, 2);
    EXPECT_TRUE(resolution->hasWinningTie());
    // Each suggestion pairs the name with a PID selector, which tells tied applications apart. The
    // order follows the candidate list.
    EXPECT_EQ(resolution->ambiguitySuggestions, (std::vector<std::string>{"Alpha (PID:812)", "Second (PID:813)"}));

    const auto single = Matcher::resolution("Second", {named, first, second});
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->winningCandidateCount, 1);
    EXPECT_FALSE(single->hasWinningTie());
    EXPECT_TRUE(single->ambiguitySuggestions.empty());
}

TEST(ApplicationIdentifierMatcherSelection, FuzzyScores) {
    // Scores: +100 name prefix, +80 executable-name prefix, +50 regular, minus the name's length
    // in characters.
    const Candidate coder = app(1, "Coder", true, false);                        // 100 - 5 = 95
    const Candidate codeEditor = app(2, "Code Editor");                          // 150 - 11 = 139
    const Candidate longCode = app(3, "Code" + std::string(51, 'x'));            // 150 - 55 = 95
    Candidate tool = app(4, "Tool", true, false);                                // 80 - 4 = 76
    tool.executablePath = "/usr/bin/codesign";
    const Candidate longerCode = app(5, "Code" + std::string(70, 'x'));          // 150 - 74 = 76
    const Candidate xcode = app(6, "Xcode");                                     // 50 - 5 = 45
    const Candidate farCode = app(7, std::string(106, 'y') + "code");            // 50 - 110 = -60
    const Candidate accented = app(8, "Code Cafe\xCC\x81", true, false);       // 100 - 9 = 91 (11 bytes)
    const Candidate nine = app(10, "Codexxxxx", true, false);                     // 100 - 9 = 91
    struct Case {
        const char* name;
        std::vector<Candidate> candidates;
        std::optional<std::int64_t> index;
        std::int64_t winners;
    };
    // Winners counts the candidates sharing the top score, and index is the first of them. In the
    // sixth row the scores are 76, 45 and 76, giving index 0 with two winners.
    const Case cases[] = {
        {"regular Code Editor beats accessory Coder", {coder, codeEditor}, 1, 1},
        {"in either order", {codeEditor, coder}, 0, 1},
        {"equal scores tie, the earlier wins", {coder, longCode}, 0, 2},
        {"tie in the other order", {longCode, coder}, 0, 2},
        {"executable-name prefix bonus", {xcode, tool}, 1, 1},
        {"executable bonus ties a long regular name", {longerCode, xcode, tool}, 0, 2},
        {"a negative score still wins alone", {farCode}, 0, 1},
        {"length in characters, not bytes", {accented, nine}, 0, 2},
        {"nothing contains it", {app(9, "Terminal")}, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto resolution = Matcher::resolution("code", c.candidates);
        ASSERT_EQ(resolution.has_value(), c.index.has_value());
        // The row without a match ends here, since there is no resolution to read; its winner
        // count of 0 is never compared.
        if (!resolution) continue;
        EXPECT_EQ(resolution->matchKind, MatchKind::fuzzyNameOrExecutable);
        EXPECT_EQ(resolution->index, c.index);
        EXPECT_EQ(resolution->winningCandidateCount, c.winners);
    }
}

TEST(ApplicationIdentifierMatcherSelection, SingleCandidateQueries) {
    const Candidate candidate = alpha();
    // Name and executable component both equal "Alpha", so this also fixes that an exact name is
    // reported ahead of an exact executable.
    EXPECT_EQ(Matcher::matchKind(candidate, "Alpha"), MatchKind::exactName);
    EXPECT_EQ(Matcher::matchKind(candidate, " alp "), MatchKind::fuzzyNameOrExecutable);
    EXPECT_EQ(Matcher::matchKind(candidate, "/Applications/Alpha.app"), MatchKind::bundlePath);
    EXPECT_EQ(Matcher::matchKind(candidate, "beta"), std::nullopt);
    EXPECT_TRUE(Matcher::matches(candidate, "ALPH"));
    EXPECT_FALSE(Matcher::matches(candidate, "PID:502"));

    ServiceApplicationInfo info{812, std::nullopt, "com.example.agent", "Agent", std::nullopt, std::nullopt,
                                false, false, std::nullopt, 0, std::nullopt,
                                ServiceApplicationActivationPolicy::prohibited, std::nullopt, std::nullopt,
                                std::nullopt};
    // The overloads for service records and identities apply the same rules as candidates. A
    // prohibited policy rules out partial names such as "agen", while the exact name and the
    // process id still match.
    EXPECT_TRUE(Matcher::matches(info, "agent"));
    EXPECT_FALSE(Matcher::matches(info, "agen"));
    EXPECT_TRUE(Matcher::matches(ApplicationIdentity::from(info), "PID:812"));
    EXPECT_FALSE(Matcher::matches(ApplicationIdentity::from(info), "age"));
}

TEST(ApplicationIdentifierMatcherCandidateTest, PolicyDecidesFuzzinessAndRegularBonus) {
    struct Case {
        std::optional<ServiceApplicationActivationPolicy> policy;
        bool fuzzy;
        bool regular;
    };
    // A missing policy is treated like accessory or unknown: fuzzy matching is allowed but the
    // bonus is not given. Only regular earns the bonus, and only prohibited turns fuzzy matching
    // off.
    const Case cases[] = {
        {std::nullopt, true, false},
        {ServiceApplicationActivationPolicy::regular, true, true},
        {ServiceApplicationActivationPolicy::accessory, true, false},
        {ServiceApplicationActivationPolicy::unknown, true, false},
        {ServiceApplicationActivationPolicy::prohibited, false, false},
    };
    for (const Case& c : cases) {
        const ApplicationIdentity identity{9, 77, "com.example.x", "X", "/Applications/X.app", "/bin/x", c.policy,
                                           std::nullopt};
        // The process start identity 77 has no place in a candidate, so it cannot influence
        // matching. Both source types must convert to this same value.
        const Candidate expected{9, "com.example.x", "X", "/Applications/X.app", "/bin/x", c.fuzzy, c.regular};
        EXPECT_EQ(Candidate::from(identity), expected);
        ServiceApplicationInfo info{9, 77, "com.example.x", "X", "/Applications/X.app", "/bin/x", true, false,
                                    std::nullopt, 0, std::nullopt, c.policy, std::nullopt, std::nullopt,
                                    std::nullopt};
        EXPECT_EQ(Candidate::from(info), expected);
    }
}

TEST(ApplicationIdentifierMatcherLimits, CountAndFieldSizeAreCheckedBeforeMatching) {
    std::vector<Candidate> candidates;
    // 512 is the largest accepted count, so this list must still resolve, with process 512 at
    // index 511.
    for (std::int32_t pid = 1; pid <= 512; ++pid) candidates.push_back(app(pid, "App"));
    const auto full = Matcher::resolution("PID:512", candidates);
    ASSERT_TRUE(full.has_value());
    EXPECT_EQ(full->candidateCount, 512);
    EXPECT_EQ(full->index, 511);

    candidates.push_back(app(513, "App"));
    try {
        // The selector fits no candidate, so an exception here can only come from a count check
        // that runs whether or not anything matches. The error carries the offending count.
        Matcher::resolution("nothing matches this", candidates);
        ADD_FAILURE() << "513 candidates resolved";
    } catch (const Matcher::ResolutionError& error) {
        EXPECT_EQ(error, Matcher::ResolutionError::candidateSetTooLarge(513));
        EXPECT_EQ(error.code(), 0);
    }
    // The unchecked queries take any number.
    EXPECT_EQ(Matcher::bestMatchIndex("PID:513", candidates), 512);

    // Exactly 4096 bytes is still accepted. The selector matches nothing, so the call returns an
    // empty result without throwing.
    Candidate field = app(1, std::string(4096, 'n'));
    EXPECT_NO_THROW(Matcher::resolution("x", {field}));
    // Puts 4097 bytes into one text field per pass, so a field left out of the size check would
    // fail on its own pass, identified by the trace.
    for (int which = 0; which < 4; ++which) {
        Candidate oversized = app(1, "n");
        const std::string text(4097, 'p');
        if (which == 0) oversized.name = text;
        if (which == 1) oversized.bundleIdentifier = text;
        if (which == 2) oversized.bundlePath = text;
        if (which == 3) oversized.executablePath = text;
        SCOPED_TRACE(which);
        try {
            Matcher::resolution("zzz", {oversized});
            ADD_FAILURE() << "oversized field resolved";
        } catch (const Matcher::ResolutionError& error) {
            EXPECT_EQ(error, Matcher::ResolutionError::candidateFieldTooLarge());
            EXPECT_EQ(error.code(), 1);
        }
    }
    // Bytes, not characters: 1366 three-byte characters are 4098 bytes.
    std::string wide;
    for (int i = 0; i < 1366; ++i) wide += "\xE2\x82\xAC";
    EXPECT_THROW(Matcher::resolution("x", {app(1, wide)}), Matcher::ResolutionError);
}

TEST(ApplicationIdentifierMatcherResolution, ProofCarriesTheResolution) {
    // alpha stands second, so a proof that took the first candidate's data would fail. The
    // selector is trimmed, and the proof records the trimmed form.
    const auto resolution = Matcher::resolution("  alpha\n", {beta(), alpha()});
    ASSERT_TRUE(resolution.has_value());
    const WindowMutationIdentity window{42, 501, 9, platform::Rect(0, 0, 10, 10), std::nullopt};
    const SelectorResolutionProof proof = resolution->proof({501, 9}, window);
    // The final three values are the candidate count 2, the winner count 1 and the tie flag, which
    // is false because only one candidate won.
    EXPECT_EQ(proof, (SelectorResolutionProof{SelectorResolutionProof::Scope::application, "alpha",
                                               MatchKind::exactName, 3, ApplicationProcessIdentity{501, 9}, window,
                                               resolution->candidateSetSHA256, 2, 1, false}));
    // The same digest as for PID:501 over these two candidates, so the selector's text does not
    // enter the hash.
    EXPECT_EQ(resolution->candidateSetSHA256, "75336df48c49f6efec4778b746b659a51c48034b82c4f431d01a37367dd13eb5");
}

} // namespace
} // namespace tovik::automation
