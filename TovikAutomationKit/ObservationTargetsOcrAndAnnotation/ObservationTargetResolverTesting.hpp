#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TovikAutomationKit/AutomationVocabulary/ApplicationServiceProtocol.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ExactWindowMetadataProviding.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationTargetResolver.hpp"
#include "TovikAutomationKit/WindowManagementAndFocus/WindowManagementServiceTesting.hpp"

namespace tovik::automation::testing {

// Exact windows from a table, answering only `metadata`: the protocol's defaults give no
// catalog and no generations.
class MetadataTable : public ExactWindowMetadataProviding {
public:
    std::map<std::uint32_t, ExactWindowObservationMetadata> exact;
    mutable std::vector<std::string> calls;

    std::optional<ExactWindowObservationMetadata> metadata(std::uint32_t for_) const override {
        calls.push_back("metadata:" + std::to_string(for_));
        const auto found = exact.find(for_);
        if (found == exact.end())
            return std::nullopt;
        return found->second;
    }
};

// The same with a window catalog and live generations per process.
class CatalogTable final : public MetadataTable {
public:
    std::map<std::int32_t, std::vector<SystemWindowIdentity>> catalog;
    std::map<std::int32_t, std::uint64_t> generations;

    std::vector<SystemWindowIdentity> windows(std::int32_t for_) const override {
        calls.push_back("windows:" + std::to_string(for_));
        const auto found = catalog.find(for_);
        return found == catalog.end() ? std::vector<SystemWindowIdentity>{} : found->second;
    }
    std::optional<std::uint64_t> processStartIdentity(std::int32_t for_) const override {
        calls.push_back("processStartIdentity:" + std::to_string(for_));
        const auto found = generations.find(for_);
        if (found == generations.end())
            return std::nullopt;
        return found->second;
    }
};

// A resolver over the tables, with no menu or screen service.
inline ObservationTargetResolver resolverOver(std::shared_ptr<ApplicationServiceProtocol> applications,
                                              std::shared_ptr<const ExactWindowMetadataProviding> provider) {
    return ObservationTargetResolver(std::move(applications), nullptr, nullptr, std::move(provider));
}

} // namespace tovik::automation::testing
