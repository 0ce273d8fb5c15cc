#pragma once

#include <memory>
#include <type_traits>
#include <utility>

#include "Platform/Core/Concurrency/TaskLocal.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionCoordinator.hpp"

namespace tovik::automation {

// The one way into OCR execution. A top-level call runs its job under the coordinator's lease
// and budget; a call made from within a job that holds the lease (the job itself and what it
// runs and awaits) runs inline, without a second lease and without a budget of its own: the
// outer job's deadline still bounds the caller.
class OCRExecutionRunner {
public:
    OCRExecutionRunner() = delete;

    // The process's coordinator on the continuous clock; never destroyed.
    static const std::shared_ptr<OCRExecutionCoordinator>& coordinator() {
        // Detached jobs may outlive every caller and reach it while the process ends.
        static const auto* shared = new std::shared_ptr<OCRExecutionCoordinator>(OCRExecutionCoordinator::make());
        return *shared;
    }

    // True exactly while a job holding the lease runs, within that job. Bound inside the job's
    // own task: detached tasks the job starts and the caller, before and after, see false.
    static const platform::TaskLocal<bool>& ownsLease() {
        static const auto* value = new platform::TaskLocal<bool>(false);
        return *value;
    }

    // A synchronous recognition. Nested, it runs at once and `seconds` is neither checked nor
    // applied; otherwise it is the job of `runAsync`. There is no autorelease pool to drain
    // here, so the job is the operation itself.
    template <typename F, typename T = std::invoke_result_t<F&>>
    static T run(double seconds, F operation,
                 const std::shared_ptr<OCRExecutionCoordinator>& coordinator = OCRExecutionRunner::coordinator()) {
        return runAsync(seconds, std::move(operation), coordinator);
    }

    // A whole OCR step. Nested, it runs at once; otherwise the coordinator runs it within
    // `seconds` with `ownsLease` bound for its duration. Fails as the coordinator does.
    template <typename F, typename T = std::invoke_result_t<F&>>
    static T runAsync(double seconds, F operation,
                      const std::shared_ptr<OCRExecutionCoordinator>& coordinator = OCRExecutionRunner::coordinator()) {
        if (ownsLease().get())
            return operation();
        return coordinator->run(seconds, [operation = std::move(operation)]() mutable -> T {
            return ownsLease().withValue(true, operation);
        });
    }
};

} // namespace tovik::automation
