#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Concurrency/Task.hpp"
#include "Platform/Core/Url.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ElementDetectionClock.hpp"
#include "TovikAutomationKit/ScreenCaptureKitCapture/ScreenCaptureKitOwnerLease.hpp"

namespace tovik::automation {

class ScreenCaptureKitUncoordinatedHostRegistry;

// A process that will use ScreenCaptureKit first prepares its capability: it publishes its
// capability marker and proves that no uncoordinated host or process stands in the way (the
// first step of an owner claim). That runs once per process generation, in a detached task whose
// outcome every later caller shares: a preparation that failed stays failed for the life of the
// process, even after its cause has gone. Waiting for it never cancels it.
class ScreenCaptureKitCapabilityPreparation {
public:
    using Clock = std::shared_ptr<const ElementDetectionClock>;

    // Where the preparation coordinates; every place left empty is the real one.
    struct Places {
        std::optional<std::string> markerDirectory;
        std::optional<std::string> lockPath;
        // The processes the census looks at; none given: every process.
        std::function<std::vector<std::int32_t>()> processIdentifiers;
        // None given: the process's own registry.
        std::shared_ptr<ScreenCaptureKitUncoordinatedHostRegistry> hosts;
    };

    explicit ScreenCaptureKitCapabilityPreparation(Places places = {},
                                                   Clock clock = platform::ReadBudgetClock::shared());
    ScreenCaptureKitCapabilityPreparation(const ScreenCaptureKitCapabilityPreparation&) = delete;
    ScreenCaptureKitCapabilityPreparation& operator=(const ScreenCaptureKitCapabilityPreparation&) = delete;

    // The process's own, over the real places; never destroyed.
    static ScreenCaptureKitCapabilityPreparation& shared();

    // Registers this process's marker. Throws LeaseError.
    void registerCurrentProcessCapability() const;
    // Starts the shared preparation (or finds it started) and returns at once; reports nothing.
    void beginCurrentProcessCapabilityPreparation();
    // Waits for the shared preparation without a time-out (a suspension) and rethrows its
    // failure.
    void awaitCurrentProcessCapabilityPreparation();
    // Waits at most `timeoutSeconds`: LeaseError::preparationTimedOut when it passes first (at
    // once for a time-out that is not positive and finite, with 0 for one at or below zero), and
    // CancellationError when the waiting task is cancelled. The preparation goes on either way.
    void prepareCurrentProcessCapability(double timeoutSeconds);

private:
    struct ProcessCapabilityPreparation {
        ScreenCaptureKitOwnerLease::OwnerIdentity identity;
        platform::Task<void> task;
    };

    platform::Task<void> currentProcessCapabilityPreparationTask();
    void waitForProcessCapabilityPreparation(const platform::Task<void>& task, double timeoutSeconds) const;
    // The registration, the census of the places' processes and the host registry's reports.
    static void prepare(const Places& places);
    static platform::Url markerDirectoryURL(const Places& places);

    const Places places_;
    const Clock clock_;
    std::mutex preparationLock_;
    std::optional<ProcessCapabilityPreparation> processCapabilityPreparation_;
};

} // namespace tovik::automation
