#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CandidateSetDigest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationIdentity.hpp"

namespace tovik::automation {

// One application as the selector matcher sees it. Declared at namespace scope (and named
// `ApplicationIdentifierMatcher::Candidate` below) so that the proof check can take one
// without depending on the matcher.
struct ApplicationIdentifierMatcherCandidate {
    std::int32_t processIdentifier = 0;
    std::optional<std::string> bundleIdentifier;
    std::string name; // display name
    std::optional<std::string> bundlePath;
    std::optional<std::string> executablePath;
    // Only such candidates take part in fuzzy matching.
    bool allowsFuzzyMatching = false;
    // Earns a bonus in fuzzy scoring.
    bool isRegularApplication = false;

    // Identity fields copied unchanged. Background-only ("prohibited") applications are
    // reachable only by the exact kinds; only "regular" ones earn the regular bonus (an absent
    // policy allows fuzzy matching without the bonus).
    static ApplicationIdentifierMatcherCandidate from(const ServiceApplicationInfo& info);
    static ApplicationIdentifierMatcherCandidate from(const ApplicationIdentity& identity);

    friend bool operator==(const ApplicationIdentifierMatcherCandidate&,
                           const ApplicationIdentifierMatcherCandidate&) = default;
};

// The one place where a free-text application selector ("PID:812", a bundle identifier, a
// bundle path, a name or an executable) is matched against candidate applications. Client and
// host run it in different processes and must reach the same winner, kind and digest, so every
// comparison is exact; only the fuzzy containment follows the process's locale. Stateless and
// pure: callable from any thread.
class ApplicationIdentifierMatcher {
public:
    using Candidate = ApplicationIdentifierMatcherCandidate;
    using MatchKind = SelectorResolutionProof::MatchKind;

    // The most candidates a resolution accepts.
    static constexpr std::int64_t maximumProofCandidateCount = CandidateSetDigest::maximumCandidateCount;

    struct Resolution {
        // The first winner's position in the caller's list.
        std::int64_t index = 0;
        MatchKind matchKind = MatchKind::processIdentifier;
        // 64 lower-case hexadecimal digits over the whole candidate set, in any order.
        std::string candidateSetSHA256;
        // All candidates given, matching or not.
        std::int64_t candidateCount = 0;
        std::int64_t winningCandidateCount = 0;
        // "Name (PID:812)" per winner, in candidate order; empty with a single winner.
        std::vector<std::string> ambiguitySuggestions;
        std::string normalizedSelector;

        bool hasWinningTie() const { return winningCandidateCount > 1; }

        // The application proof of this resolution for the given generation and window.
        SelectorResolutionProof proof(const ApplicationProcessIdentity& selectedProcessIdentity,
                                      const std::optional<WindowMutationIdentity>& selectedWindowIdentity) const;

        friend bool operator==(const Resolution&, const Resolution&) = default;
    };

    // A candidate set the proof limits refuse. No message of its own; callers word it.
    class ResolutionError : public platform::Error {
    public:
        struct CandidateSetTooLarge {
            std::int64_t count = 0;
            bool operator==(const CandidateSetTooLarge&) const = default;
        };
        struct CandidateFieldTooLarge {
            bool operator==(const CandidateFieldTooLarge&) const = default;
        };

        static ResolutionError candidateSetTooLarge(std::int64_t count) {
            return ResolutionError(CandidateSetTooLarge{count});
        }
        static ResolutionError candidateFieldTooLarge() { return ResolutionError(CandidateFieldTooLarge{}); }

        PLATFORM_PAYLOAD_ACCESSORS(ResolutionError, CandidateSetTooLarge, CandidateFieldTooLarge)

    public:
        std::string domain() const override;
        std::int64_t code() const override;
        std::optional<std::string> errorDescription() const override;
    };

    // The full resolution with its digest, or nothing when no candidate matches. Throws
    // ResolutionError when the set breaks a limit, before any matching.
    static std::optional<Resolution> resolution(std::string_view identifier, const std::vector<Candidate>& candidates);

    // The first winner's position; no limits, no digest.
    static std::optional<std::int64_t> bestMatchIndex(std::string_view identifier,
                                                      const std::vector<Candidate>& candidates);

    // What a road that acts on the application it names may take: a resolution only when it
    // decided by equality (its process id, bundle identifier, bundle path, name exactly then
    // ignoring case, or executable), never the fuzzy search, which finds "Sticky Notes" for
    // "Notes" and "Mailplane" for "Mail". A search that found only such resemblances leaves the
    // resolution absent and names them ("Name (PID:812)") as the nearest; one that found nothing
    // leaves both empty. A tie of equal ones is the resolution's own (`hasWinningTie`). Throws
    // as `resolution` does. Roads that only list or search keep `resolution`.
    struct Named {
        std::optional<Resolution> resolution;
        std::vector<std::string> nearest;
    };
    static Named named(std::string_view identifier, const std::vector<Candidate>& candidates);

    // Whether a kind names an application by equality: every application kind but the fuzzy one.
    static bool namesByEquality(MatchKind kind);
    // Whether the selector names this candidate alone by equality.
    static bool namesExactly(const Candidate& candidate, std::string_view identifier);
    // For a road that acts on an application another party found for `identifier` (a host's
    // answer, a service that may search): throws `TovikError.appNotFound` naming it as the nearest
    // unless the selector names it by equality.
    static void requireNamed(const ServiceApplicationInfo& found, std::string_view identifier);
    // "Name (PID:812)", as suggestions and refusals name a candidate.
    static std::string described(const Candidate& candidate);

    // Whether the selector matches this candidate alone, by any kind, fuzzy included.
    static bool matches(const Candidate& candidate, std::string_view identifier);
    static bool matches(const ServiceApplicationInfo& application, std::string_view identifier);
    static bool matches(const ApplicationIdentity& application, std::string_view identifier);

    // The kind by which the selector matches this candidate alone.
    static std::optional<MatchKind> matchKind(const Candidate& candidate, std::string_view identifier);

    // The selector without white space and line breaks at either end.
    static std::string normalized(std::string_view identifier);

    // A selector of the "PID:" form: once normalized, its first four characters, upper-cased,
    // are "PID:". Characters, not bytes, so a combining mark on the colon makes the selector
    // text. Every reader of the form asks here, so no two of them can disagree on a selector.
    struct ProcessIdentifierSelector {
        // What the rest spells as a decimal signed 32-bit integer (optional sign, digits only);
        // nothing when it spells none.
        std::optional<std::int32_t> processIdentifier;

        friend bool operator==(const ProcessIdentifierSelector&, const ProcessIdentifierSelector&) = default;
    };

    // Nothing when the selector is not of the "PID:" form.
    static std::optional<ProcessIdentifierSelector> processIdentifierSelector(std::string_view identifier);
};

} // namespace tovik::automation
