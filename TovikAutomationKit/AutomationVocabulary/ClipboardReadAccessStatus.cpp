/*
 * Derives two independent answers from one stored policy, whether a read is admitted and whether a
 * policy exists at all, and writes both into a report. With alwaysDeny the policy is available but
 * reads are not admitted; with unavailableOnOS it is the reverse.
 */
#include "TovikAutomationKit/AutomationVocabulary/ClipboardReadAccessStatus.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

bool ClipboardReadAccessStatus::readAdmitted() const {
    switch (policy_) {
    case Policy::alwaysAllow:
    case Policy::notRequired:
    case Policy::unavailableOnOS:
        return true;
    // An undecided or unknown policy counts as a refusal, just like an outright denial.
    case Policy::systemDefault:
    case Policy::ask:
    case Policy::alwaysDeny:
    case Policy::unknown:
        return false;
    }
    // Reached only by a value outside the enumerators, which is refused as well.
    return false;
}

bool ClipboardReadAccessStatus::policyAvailable() const {
    switch (policy_) {
    case Policy::notRequired:
    case Policy::unavailableOnOS:
        return false;
    case Policy::systemDefault:
    case Policy::ask:
    case Policy::alwaysAllow:
    case Policy::alwaysDeny:
    // An unknown policy still counts as existing.
    case Policy::unknown:
        return true;
    }
    return true;
}

} // namespace tovik::automation

void platform::json::Coding<tovik::automation::ClipboardReadAccessStatus>::encode(
    Encoder& encoder, const tovik::automation::ClipboardReadAccessStatus& value) {
    auto object = encoder.object();
    object.encode("policy", value.policy());
    object.encode("policy_available", value.policyAvailable());
    object.encode("read_admitted", value.readAdmitted());
    // The status describes the policy for the calling process and reads no contents.
    object.encode("reader_context", std::string("caller_local"));
    object.encode("contents_read", false);
}
