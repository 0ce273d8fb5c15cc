#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowMutationIdentity.hpp"

namespace tovik::automation {

struct ApplicationIdentifierMatcherCandidate;
struct ServiceWindowInfo;
class WindowSelection;

// How a selector chose an application (or a window of it): the normalized selector, the kind of
// match and its precedence, the process generation and window chosen, and the candidate set's
// digest and counts. It travels with the result so that a later step, often in the other
// process, can check that the choice still holds. Decoding takes the record as written; the
// consistency check is `applicationMismatch`.
struct SelectorResolutionProof {
#define TOVIK_SELECTOR_PROOF_SCOPE_CASES(X) X(application, "application") X(window, "window")
    PLATFORM_NESTED_ENUM(Scope, TOVIK_SELECTOR_PROOF_SCOPE_CASES)
#undef TOVIK_SELECTOR_PROOF_SCOPE_CASES

    // Application kinds and window kinds form two separate ladders of precedence.
#define TOVIK_SELECTOR_PROOF_MATCH_KIND_CASES(X)                                                             \
    X(processIdentifier, "processIdentifier")                                                                \
    X(bundleIdentifier, "bundleIdentifier")                                                                  \
    X(bundlePath, "bundlePath")                                                                              \
    X(exactName, "exactName")                                                                                \
    X(exactExecutable, "exactExecutable")                                                                    \
    X(fuzzyNameOrExecutable, "fuzzyNameOrExecutable")                                                        \
    X(windowID, "windowID")                                                                                  \
    X(windowIndex, "windowIndex")                                                                            \
    X(exactWindowTitle, "exactWindowTitle")                                                                  \
    X(partialWindowTitle, "partialWindowTitle")                                                              \
    X(automaticWindowRank, "automaticWindowRank")
    PLATFORM_NESTED_ENUM(MatchKind, TOVIK_SELECTOR_PROOF_MATCH_KIND_CASES)
#undef TOVIK_SELECTOR_PROOF_MATCH_KIND_CASES

    // Lower is stronger.
    friend constexpr std::int64_t precedence(MatchKind kind) {
        switch (kind) {
        case MatchKind::processIdentifier:
            return 0;
        case MatchKind::bundleIdentifier:
            return 1;
        case MatchKind::bundlePath:
            return 2;
        case MatchKind::exactName:
            return 3;
        case MatchKind::exactExecutable:
            return 4;
        case MatchKind::fuzzyNameOrExecutable:
            return 5;
        case MatchKind::windowID:
            return 0;
        case MatchKind::windowIndex:
            return 1;
        case MatchKind::exactWindowTitle:
            return 2;
        case MatchKind::partialWindowTitle:
            return 3;
        case MatchKind::automaticWindowRank:
            return 4;
        }
        return -1;
    }

    Scope scope = Scope::application;
    std::string normalizedSelector;
    MatchKind matchKind = MatchKind::processIdentifier;
    // Stored as given; the check compares it with the kind's precedence.
    std::int64_t matchPrecedence = 0;
    ApplicationProcessIdentity selectedProcessIdentity;
    std::optional<WindowMutationIdentity> selectedWindowIdentity;
    std::string candidateSetSHA256;
    std::int64_t candidateCount = 0;
    std::int64_t winningCandidateCount = 0;
    bool hasWinningTie = false;

    // A copy naming `windowIdentity` as the chosen window (absent clears it).
    SelectorResolutionProof selecting(const std::optional<WindowMutationIdentity>& windowIdentity) const;

    // Whether this application proof still proves that the selector `identifier` chose
    // `selectedCandidate`, whose live generation is `processIdentity` and whose chosen window,
    // if the proof names one, is `windowIdentity`. Nothing when it does; otherwise the name of
    // the first aspect that disagrees. Never throws: a tampered record is just a mismatch. The
    // digest is only checked for its form, since the candidate set is not at hand.
    std::optional<std::string> applicationMismatch(std::string_view identifier,
                                                   const ApplicationIdentifierMatcherCandidate& selectedCandidate,
                                                   const std::optional<ApplicationProcessIdentity>& processIdentity,
                                                   const std::optional<WindowMutationIdentity>& windowIdentity) const;

    // Whether this window proof still proves that `selection` chose `selectedWindow` of the
    // process generation `processIdentity`. Nothing when it does; otherwise the name of the
    // first aspect that disagrees. Never throws; the captured-bounds comparison is exact and the
    // minimized state is left out.
    std::optional<std::string> windowMismatch(const WindowSelection& selection, const ServiceWindowInfo& selectedWindow,
                                              const std::optional<ApplicationProcessIdentity>& processIdentity) const;

    // "candidate set" when the digest is not 64 lower-case hexadecimal digits or the counts
    // contradict each other or the bound, "ambiguous selector" when they are sound but more
    // than one candidate won, else nothing.
    std::optional<std::string> candidateSetMismatch() const;

    friend bool operator==(const SelectorResolutionProof&, const SelectorResolutionProof&) = default;

    static constexpr std::string_view typeName = "SelectorResolutionProof";
    void encode(platform::json::Encoder& encoder) const;
    static SelectorResolutionProof decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
