#pragma once

#include <optional>
#include <string>

#include "TovikAutomationKit/AutomationVocabulary/ClipboardReadAccessStatus.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ClipboardServiceProtocol.hpp"

namespace tovik::automation {

// A clipboard service that tells whether programmatic reads are admitted and can be told to
// read anyway, accepting the platform's permission prompt.
class ClipboardReadAccessProviding : public virtual ClipboardServiceProtocol {
public:
    virtual ClipboardReadAccessStatus readAccessStatus() = 0;
    // `allowPrompt` skips the read gate.
    virtual std::optional<ClipboardReadResult> get(const std::optional<platform::UTType>& prefer,
                                                   bool allowPrompt) = 0;
    // `allowPrompt` saves even when the read gate would refuse.
    virtual void save(const std::string& slot, bool allowPrompt) = 0;
    using ClipboardServiceProtocol::get;
    using ClipboardServiceProtocol::save;
};

} // namespace tovik::automation
