#pragma once

#include <cstdint>
#include <optional>

#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedApplicationMetadataPool.hpp"
#include "TovikAutomationKit/DetachedAccessibilityWorkers/DetachedApplicationMetadataWorker.hpp"

namespace tovik::automation {

// One metadata read of a process (generation) through a pool.
class DetachedApplicationMetadataCoordinator {
public:
    static DetachedApplicationMetadata
    run(std::int32_t processIdentifier, std::optional<std::uint64_t> processStartIdentity,
        double timeoutSeconds, DetachedApplicationMetadataPool& pool,
        DetachedApplicationMetadataPool::Operation operation = DetachedApplicationMetadataWorker::read) {
        return pool.run(DetachedApplicationMetadataRequest{processIdentifier, processStartIdentity},
                        timeoutSeconds, std::move(operation));
    }
};

} // namespace tovik::automation
