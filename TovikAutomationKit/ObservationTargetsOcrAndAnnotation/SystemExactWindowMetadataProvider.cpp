/*
 * Ties a window's title, bounds and application to the generation of the process that owns it.
 * `metadata` places two generation reads between two window reads, so a change along the way
 * yields nothing instead of a mix of two states.
 */
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/SystemExactWindowMetadataProvider.hpp"

#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"

namespace tovik::automation {

std::optional<ExactWindowObservationMetadata>
SystemExactWindowMetadataProvider::metadata(std::uint32_t for_) const {
    if (for_ == 0)
        return std::nullopt;
    const std::optional<SystemWindowIdentity> first = SystemIdentityResolver::windowIdentity(for_);
    // An owner id below 1 cannot name a process to pin the window to.
    if (!first || first->ownerProcessIdentifier < 1)
        return std::nullopt;
    const std::optional<std::uint64_t> generation = processStartIdentity(first->ownerProcessIdentifier);
    if (!generation)
        return std::nullopt;
    // The owner read again: a process that ended or was replaced since gives another answer.
    if (SystemIdentityResolver::processStartIdentity(first->ownerProcessIdentifier) != generation)
        return std::nullopt;
    // Read last, so that the two window reads enclose both generation reads.
    const std::optional<SystemWindowIdentity> second = SystemIdentityResolver::windowIdentity(for_);
    // Title and application name are not compared: a title that changes between the reads does not
    // void the answer, which carries the first one.
    if (!second || second->windowID != first->windowID ||
        second->ownerProcessIdentifier != first->ownerProcessIdentifier || second->bounds != first->bounds)
        return std::nullopt;
    return ExactWindowObservationMetadata{first->ownerProcessIdentifier, *generation, first->title,
                                          first->bounds, first->applicationName};
}

std::vector<SystemWindowIdentity> SystemExactWindowMetadataProvider::windows(std::int32_t for_) const {
    return SystemIdentityResolver::windowIdentities(for_);
}

std::optional<std::uint64_t>
SystemExactWindowMetadataProvider::processStartIdentity(std::int32_t for_) const {
    if (for_ < 1)
        return std::nullopt;
    const auto observation = SystemIdentityResolver::processStartIdentityObservation(for_);
    // Any observation other than an identity, such as an absent process or a denied read, becomes
    // nothing.
    if (const auto* identity =
            observation.as<SystemIdentityResolver::ProcessStartIdentityObservation::Identity>())
        return identity->value;
    return std::nullopt;
}

} // namespace tovik::automation
