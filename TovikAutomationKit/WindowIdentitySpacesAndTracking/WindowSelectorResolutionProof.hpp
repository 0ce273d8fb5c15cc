#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationProcessIdentity.hpp"
#include "TovikAutomationKit/AutomationVocabulary/CandidateSetDigest.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SelectorResolutionProof.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ServiceWindowInfo.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowSelection.hpp"

namespace tovik::automation {

// Builds the proof that a window selector chose one window among an application's windows:
// how it matched, how many candidates won and a digest over the whole set, so that a consumer
// can refuse an ambiguous or stale choice without selecting again. Stateless and pure.
class WindowSelectorResolutionProof {
public:
    static constexpr std::int64_t maximumCandidateCount = CandidateSetDigest::maximumCandidateCount;

    // Why no proof can be built. Callers word their refusals; one that reaches a reply as it is
    // says what kept the window from being proven.
    class ResolutionError : public platform::Error {
    public:
        struct CandidateSetTooLarge {
            std::int64_t count = 0;
            bool operator==(const CandidateSetTooLarge&) const = default;
        };
        struct CandidateFieldTooLarge {
            bool operator==(const CandidateFieldTooLarge&) const = default;
        };
        struct SelectedWindowMissingIdentity {
            bool operator==(const SelectedWindowMissingIdentity&) const = default;
        };
        struct SelectedWindowNotInCandidateSet {
            bool operator==(const SelectedWindowNotInCandidateSet&) const = default;
        };
        struct SelectedWindowDoesNotMatchSelector {
            bool operator==(const SelectedWindowDoesNotMatchSelector&) const = default;
        };

        static ResolutionError candidateSetTooLarge(std::int64_t count) {
            return ResolutionError(CandidateSetTooLarge{count});
        }
        static ResolutionError candidateFieldTooLarge() { return ResolutionError(CandidateFieldTooLarge{}); }
        static ResolutionError selectedWindowMissingIdentity() {
            return ResolutionError(SelectedWindowMissingIdentity{});
        }
        static ResolutionError selectedWindowNotInCandidateSet() {
            return ResolutionError(SelectedWindowNotInCandidateSet{});
        }
        static ResolutionError selectedWindowDoesNotMatchSelector() {
            return ResolutionError(SelectedWindowDoesNotMatchSelector{});
        }

        PLATFORM_PAYLOAD_ACCESSORS(ResolutionError, CandidateSetTooLarge, CandidateFieldTooLarge,
                                   SelectedWindowMissingIdentity, SelectedWindowNotInCandidateSet,
                                   SelectedWindowDoesNotMatchSelector)

    public:
        std::string domain() const override;
        std::int64_t code() const override;
        std::optional<std::string> errorDescription() const override;
    };

    // The proof that `selection` chose `selected` among `candidates` (in any order). Throws
    // ResolutionError (bounds first, before anything is encoded) or the encoder's error.
    static SelectorResolutionProof make(const WindowSelection& selection,
                                        const std::vector<ServiceWindowInfo>& candidates,
                                        const ServiceWindowInfo& selected,
                                        const ApplicationProcessIdentity& processIdentity);

    // "index:2", "title:" and the trimmed title, "id:4711" or "automatic".
    static std::string normalizedSelector(const WindowSelection& selection);
};

} // namespace tovik::automation
