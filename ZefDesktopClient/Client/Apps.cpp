/*
 * Merges an inventory of applications with an optional presentation list and writes the result as
 * JSON. The merge takes two passes: the first pairs inventory entries with presentation entries by
 * pid and process start identity, the second builds the output entries from those pairs. Whether
 * activity is known is decided once, between the passes, because it depends on the whole
 * presentation list. Doubtful data becomes an unknown flag or a warning, and no inventory entry is
 * dropped.
 */
#include "ZefDesktopClient/Client/Apps.hpp"

#include <map>
#include <set>

#include "Platform/Core/Json/Coding.hpp"

namespace zef::client {

namespace automation = tovik::automation;
using automation::ServiceApplicationInfo;

namespace {

constexpr const char* kPresentationUnavailable =
    "Application presentation metadata was unavailable; activity and visibility are unknown.";
constexpr const char* kActivityUnknown =
    "No unique active application with matching process-generation identity was observed; activity is unknown.";
constexpr const char* kMetadataMissing =
    "Some applications lacked presentation metadata matching their process generation; their activity and "
    "visibility are unknown.";

// The one presentation entry of exactly this process generation, if there is exactly one.
std::optional<ServiceApplicationInfo> uniqueCandidate(const ServiceApplicationInfo& entry,
                                                      const std::vector<ServiceApplicationInfo>& presentation) {
    // The entry must carry a start identity, because it is dereferenced without a check here; make
    // skips entries that lack one before calling.
    std::optional<ServiceApplicationInfo> found;
    std::int64_t count = 0;
    for (const ServiceApplicationInfo& candidate : presentation) {
        if (candidate.processIdentifier != entry.processIdentifier || !candidate.processStartIdentity ||
            *candidate.processStartIdentity != *entry.processStartIdentity)
            continue;
        ++count;
        found = candidate;
    }
    // Two candidates with the same pid and identity count as no match even if they agree, so the
    // result never depends on list order.
    if (count != 1) return std::nullopt;
    return found;
}

// Activity is known only when exactly one application is active and that one is the matched
// metadata of its own process generation.
bool activityIsKnown(const std::vector<ServiceApplicationInfo>& presentation,
                     const std::map<std::int32_t, ServiceApplicationInfo>& matched) {
    const ServiceApplicationInfo* active = nullptr;
    for (const ServiceApplicationInfo& candidate : presentation) {
        if (!candidate.isActive) continue;
        if (active) return false;
        active = &candidate;
    }
    // An active entry without a start identity cannot be tied to a process generation, so it
    // settles nothing.
    if (!active || !active->processStartIdentity) return false;
    const auto metadata = matched.find(active->processIdentifier);
    // With pid 10 matched at identity 100, an active entry for pid 10 at identity 101 leaves
    // activity unknown. So does an active pid that has no match from the inventory.
    return metadata != matched.end() && metadata->second.processStartIdentity == active->processStartIdentity;
}

} // namespace

Apps Apps::make(const automation::DesktopTargetPlanning::Inventory<ServiceApplicationInfo>& inventory,
                const std::optional<std::vector<ServiceApplicationInfo>>& presentation) {
    // Static, so the reference below can bind to an empty list without copying the presentation
    // vector.
    static const std::vector<ServiceApplicationInfo> none;
    const std::vector<ServiceApplicationInfo>& listed = presentation ? *presentation : none;

    Apps result;
    if (!presentation) result.metadataWarnings.emplace_back(kPresentationUnavailable);

    std::map<std::int32_t, ServiceApplicationInfo> matched;
    for (const ServiceApplicationInfo& entry : inventory.items) {
        // An identity of 0 is skipped as well, so two zeros never count as a match.
        if (!entry.processStartIdentity || *entry.processStartIdentity == 0) continue;
        if (auto candidate = uniqueCandidate(entry, listed)) matched[entry.processIdentifier] = std::move(*candidate);
    }
    // Needs the complete map, so it runs after the matching loop. An absent presentation has no
    // active entry and therefore gives both this warning and the one above.
    const bool activityKnown = activityIsKnown(listed, matched);
    if (!activityKnown) result.metadataWarnings.emplace_back(kActivityUnknown);
    // Compares matched pids with inventory entries. An empty inventory adds no warning, since 0 <
    // 0 is false.
    if (matched.size() < inventory.items.size()) result.metadataWarnings.emplace_back(kMetadataMissing);

    for (const ServiceApplicationInfo& entry : inventory.items) {
        App app;
        app.name = entry.name;
        app.pid = entry.processIdentifier;
        app.bundleID = entry.bundleIdentifier;
        // A start identity of 0 names no process generation: nothing could be pinned to it.
        if (entry.processStartIdentity && *entry.processStartIdentity != 0) {
            // Kept as decimal text because a 64-bit value above 2^53 can lose digits in JSON
            // readers that use doubles.
            app.processStartIdentityDecimal = std::to_string(*entry.processStartIdentity);
            app.target = ManagementTarget{entry.processIdentifier, *app.processStartIdentityDecimal, std::nullopt,
                                          std::nullopt, std::nullopt};
        }
        // The metadata of a pid belongs to this entry only when it is of the entry's own
        // generation, so an entry without a start identity never borrows another's.
        const ServiceApplicationInfo* metadata = nullptr;
        if (const auto found = matched.find(entry.processIdentifier);
            found != matched.end() && entry.processStartIdentity && *entry.processStartIdentity != 0 &&
            found->second.processStartIdentity == entry.processStartIdentity)
            metadata = &found->second;

        // The set removes texts found in both sources and fixes a sorted order. The entry's own
        // warnings are kept even when no metadata matched.
        std::set<std::string> warnings;
        if (entry.metadataWarnings) warnings.insert(entry.metadataWarnings->begin(), entry.metadataWarnings->end());
        if (metadata) {
            // Once the single active application is known, every other matched entry can be
            // reported as inactive, not merely unknown.
            if (activityKnown) {
                app.isActiveKnown = true;
                app.isActive = metadata->isActive;
            }
            // Visibility does not depend on activityKnown: a matched entry can have known
            // visibility while activity is unknown for the whole list.
            if (metadata->isHiddenKnown == true) {
                app.isHiddenKnown = true;
                app.isHidden = metadata->isHidden;
            }
            if (metadata->metadataWarnings)
                warnings.insert(metadata->metadataWarnings->begin(), metadata->metadataWarnings->end());
        }
        // Left absent rather than empty, so the encoder omits the key.
        if (!warnings.empty()) app.warnings = std::vector<std::string>(warnings.begin(), warnings.end());
        result.apps.push_back(std::move(app));
    }
    result.inventoryCompleteness = std::string(platform::rawValue(inventory.completeness));
    result.inventoryWarnings = inventory.warnings;
    return result;
}

} // namespace zef::client

// The two known flags are always written, while an unknown value loses its key, so a reader can
// tell false from unknown.
void platform::json::Coding<zef::client::App>::encode(Encoder& encoder, const zef::client::App& value) {
    auto object = encoder.object();
    object.encode("name", value.name);
    object.encode("pid", value.pid);
    object.encodeIfPresent("bundle_id", value.bundleID);
    object.encodeIfPresent("is_active", value.isActive);
    object.encode("is_active_known", value.isActiveKnown);
    object.encodeIfPresent("is_hidden", value.isHidden);
    object.encode("is_hidden_known", value.isHiddenKnown);
    object.encodeIfPresent("process_start_identity_decimal", value.processStartIdentityDecimal);
    object.encodeIfPresent("warnings", value.warnings);
    object.encodeIfPresent("target", value.target);
}

// All four keys are written even when their lists are empty.
void platform::json::Coding<zef::client::Apps>::encode(Encoder& encoder, const zef::client::Apps& value) {
    auto object = encoder.object();
    object.encode("apps", value.apps);
    object.encode("inventory_completeness", value.inventoryCompleteness);
    object.encode("inventory_warnings", value.inventoryWarnings);
    object.encode("metadata_warnings", value.metadataWarnings);
}
