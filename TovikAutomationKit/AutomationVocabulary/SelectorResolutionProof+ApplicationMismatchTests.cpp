#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentifierMatcher.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"

namespace tovik::automation {
namespace {

using Matcher = ApplicationIdentifierMatcher;
using Candidate = Matcher::Candidate;

const Candidate kEditor{812, "com.example.Editor", "Editor", "/Applications/Editor.app",
                        "/Applications/Editor.app/Contents/MacOS/Editor", true, true};
const Candidate kOther{813, "com.example.Other", "Other", std::nullopt, std::nullopt, true, true};
const ApplicationProcessIdentity kGeneration{812, 1000};
const WindowMutationIdentity kWindow{42, 812, 1000, platform::Rect(0, 0, 300, 200), false};

SelectorResolutionProof proofFor(std::string_view selector, std::optional<WindowMutationIdentity> window) {
    const auto resolution = Matcher::resolution(selector, {kOther, kEditor});
    EXPECT_TRUE(resolution.has_value());
    return resolution->proof(kGeneration, window);
}

TEST(SelectorResolutionProofApplicationMismatch, AConsistentProofHolds) {
    for (const auto& window : {std::optional<WindowMutationIdentity>(), std::optional(kWindow)}) {
        const SelectorResolutionProof proof = proofFor("Editor", window);
        EXPECT_EQ(proof.applicationMismatch("Editor", kEditor, kGeneration, window), std::nullopt);
        EXPECT_EQ(proof.applicationMismatch(" \nEditor\t", kEditor, kGeneration, window), std::nullopt);
    }
    // The minimized flag is no part of the window's receipt.
    EXPECT_EQ(proofFor("Editor", kWindow).applicationMismatch("Editor", kEditor, kGeneration,
                                                              kWindow.withMinimizedState(true)),
              std::nullopt);
}

TEST(SelectorResolutionProofApplicationMismatch, NamesTheFirstFailingAspect) {
    struct Case {
        const char* name;
        std::function<void(SelectorResolutionProof&)> tamper;
        std::string identifier = "Editor";
        Candidate candidate = kEditor;
        std::optional<ApplicationProcessIdentity> processIdentity = kGeneration;
        std::optional<WindowMutationIdentity> windowIdentity = kWindow;
        const char* aspect;
    };
    using P = SelectorResolutionProof;
    const auto none = [](P&) {};
    Candidate renamed = kEditor;
    renamed.name = "Editor Pro";
    Candidate otherPid = kEditor;
    otherPid.processIdentifier = 900;
    WindowMutationIdentity moved = kWindow;
    moved.capturedBounds = platform::Rect(1, 0, 300, 200);
    const WindowMutationIdentity foreign{42, 812, 2000, platform::Rect(0, 0, 300, 200), false};
    const Case cases[] = {
        {"window scope before anything else",
         [](P& p) {
             p.scope = P::Scope::window;
             p.normalizedSelector = "";
         },
         "Editor", kEditor, kGeneration, kWindow, "selector scope"},
        {"another selector", none, "Edit", kEditor, kGeneration, kWindow, "normalized selector"},
        {"empty selector", [](P& p) { p.normalizedSelector = ""; }, "", kEditor, kGeneration, kWindow,
         "normalized selector"},
        {"precedence changed", [](P& p) { p.matchPrecedence = 2; }, "Editor", kEditor, kGeneration, kWindow,
         "match kind or precedence"},
        {"now only fuzzy", none, "Editor", renamed, kGeneration, kWindow, "match kind or precedence"},
        {"short digest", [](P& p) { p.candidateSetSHA256.pop_back(); }, "Editor", kEditor, kGeneration, kWindow,
         "candidate set"},
        {"upper-case digest", [](P& p) { p.candidateSetSHA256[0] = 'A'; }, "Editor", kEditor, kGeneration, kWindow,
         "candidate set"},
        {"non-hex digest", [](P& p) { p.candidateSetSHA256[5] = 'g'; }, "Editor", kEditor, kGeneration, kWindow,
         "candidate set"},
        {"no candidates", [](P& p) { p.candidateCount = 0; }, "Editor", kEditor, kGeneration, kWindow,
         "candidate set"},
        {"too many candidates", [](P& p) { p.candidateCount = 513; }, "Editor", kEditor, kGeneration, kWindow,
         "candidate set"},
        {"no winner", [](P& p) { p.winningCandidateCount = 0; }, "Editor", kEditor, kGeneration, kWindow,
         "candidate set"},
        {"more winners than candidates", [](P& p) { p.winningCandidateCount = 3; }, "Editor", kEditor, kGeneration,
         kWindow, "candidate set"},
        {"tie flag with one winner", [](P& p) { p.hasWinningTie = true; }, "Editor", kEditor, kGeneration, kWindow,
         "candidate set"},
        {"consistent tie",
         [](P& p) {
             p.winningCandidateCount = 2;
             p.hasWinningTie = true;
         },
         "Editor", kEditor, kGeneration, kWindow, "ambiguous selector"},
        {"no live generation", none, "Editor", kEditor, std::nullopt, kWindow, "selected process identity"},
        {"another start identity", none, "Editor", kEditor, ApplicationProcessIdentity{812, 1001}, kWindow,
         "selected process identity"},
        {"candidate with another pid", none, "Editor", otherPid, kGeneration, kWindow, "selected process identity"},
        {"proof without window, window given", [](P& p) { p.selectedWindowIdentity.reset(); }, "Editor", kEditor,
         kGeneration, kWindow, "selected window identity"},
        {"window missing", none, "Editor", kEditor, kGeneration, std::nullopt, "selected window identity"},
        {"window moved", none, "Editor", kEditor, kGeneration, moved, "selected window identity"},
        {"window of another generation",
         [&](P& p) { p.selectedWindowIdentity = foreign; }, "Editor", kEditor, kGeneration, foreign,
         "selected window owner"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SelectorResolutionProof proof = proofFor("Editor", kWindow);
        c.tamper(proof);
        EXPECT_EQ(proof.applicationMismatch(c.identifier, c.candidate, c.processIdentity, c.windowIdentity),
                  std::optional<std::string>(c.aspect));
    }
}

} // namespace
} // namespace tovik::automation
