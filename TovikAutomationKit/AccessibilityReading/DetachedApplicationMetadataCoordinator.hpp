#pragma once

#include <cstdint>
#include <optional>

#include "Platform/Core/Concurrency/Cancellation.hpp"

#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataPool.hpp"
#include "TovikAutomationKit/AccessibilityReading/DetachedApplicationMetadataWorker.hpp"

namespace tovik::automation {

// One metadata read of a process (generation) through a pool.
class DetachedApplicationMetadataCoordinator {
public:
    // Every read of the coordinator is the same read, so a call that finds one of the generation
    // running waits for it rather than being refused: lookups of one application by two requests
    // at once are both answered.
    static DetachedApplicationMetadata
    run(std::int32_t processIdentifier, std::optional<std::uint64_t> processStartIdentity,
        double timeoutSeconds, DetachedApplicationMetadataPool& pool,
        DetachedApplicationMetadataPool::Operation operation = DetachedApplicationMetadataWorker::read) {
        return pool.run(DetachedApplicationMetadataRequest{processIdentifier, processStartIdentity},
                        timeoutSeconds, std::move(operation), DetachedApplicationMetadataPool::WhileRead::join);
    }

    // How long a lookup waits for one application to say what it is.
    static constexpr double kLookupTimeoutSeconds = 0.25;

    // What the application says of itself, through the process-wide pool (never read on the
    // calling thread, which may hold the main actor) within `timeoutSeconds`; nothing when it
    // did not answer in time, was refused or has ended. Only a cancellation throws.
    static std::optional<DetachedApplicationMetadata>
    answered(std::int32_t processIdentifier, double timeoutSeconds = kLookupTimeoutSeconds) {
        try {
            return run(processIdentifier, std::nullopt, timeoutSeconds,
                       DetachedApplicationMetadataPool::shared());
        } catch (const platform::CancellationError&) {
            throw;
        } catch (...) {
            return std::nullopt;
        }
    }
};

} // namespace tovik::automation
