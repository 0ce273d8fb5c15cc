#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/OCRExecutionRunner.hpp"

namespace tovik::automation {

const std::shared_ptr<OCRExecutionCoordinator>& OCRExecutionRunner::coordinator() {
    // Detached jobs may outlive every caller and reach it while the process ends.
    static const auto* shared = new std::shared_ptr<OCRExecutionCoordinator>(OCRExecutionCoordinator::make());
    return *shared;
}

const platform::TaskLocal<bool>& OCRExecutionRunner::ownsLease() {
    static const auto* value = new platform::TaskLocal<bool>(false);
    return *value;
}

} // namespace tovik::automation
