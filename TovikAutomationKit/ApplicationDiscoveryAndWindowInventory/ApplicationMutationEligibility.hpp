#pragma once

#include <cstdint>
#include <optional>

#include "TovikAutomationKit/AutomationVocabulary/ServiceApplicationActivationPolicy.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

// The facts from which the mutation inventory judges a process whose generation it cannot
// read: whose process it is, who this runtime is, and whether it is background-only.
struct ApplicationMutationEligibility {
    SystemIdentityResolver::ProcessCredentials credentials;
    std::uint32_t runtimeHostUserID = 0;
    ServiceApplicationActivationPolicy activationPolicy = ServiceApplicationActivationPolicy::unknown;

    friend bool operator==(const ApplicationMutationEligibility&,
                           const ApplicationMutationEligibility&) = default;

    // Nothing unless every fact reads consistently: a positive id of a running, not terminated
    // application whose user can be read. Safe on any thread; logs nothing.
    static std::optional<ApplicationMutationEligibility> read(std::int32_t processIdentifier);
};

} // namespace tovik::automation
