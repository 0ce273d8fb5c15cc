#include "Platform/Sim/Desktop.hpp"
#include "Platform/Sim/DesktopModel.hpp"

// The desktop's settings of this process (the process seam's answers: SimProcesses).

namespace platform::sim {

void Desktop::setCurrentProcess(std::int32_t pid) {
    std::lock_guard lock(model_->mutex);
    model_->currentProcess = pid;
}

void Desktop::setMainBundleIdentifier(std::optional<std::string> identifier) {
    std::lock_guard lock(model_->mutex);
    model_->mainBundleIdentifier = std::move(identifier);
}

} // namespace platform::sim
