/*
 * Answers process queries from the shared desktop model, holding the model's mutex while reading
 * it. Identities and executable paths go through one helper that hides processes of other users,
 * while liveness, the user and the process list read the model directly.
 */
#include "Platform/Sim/SimProcesses.hpp"

#include "Platform/Core/Files/UserDirectories.hpp"
#include "Platform/Sim/DesktopModel.hpp"

namespace platform::sim {

namespace {

// The live process when it exists and runs as this process's user (lock held).
const Process* readableProcess(const DesktopModel& model, std::int32_t pid) {
    const Process* process = pid > 0 ? model.liveProcess(pid) : nullptr;
    // A process with no user recorded counts as this process's own, so it stays readable; one
    // recorded as 4242 is hidden unless this process runs as 4242.
    if (process == nullptr || process->effectiveUserID.value_or(fs::effectiveUserID()) != fs::effectiveUserID()) {
        return nullptr;
    }
    return process;
}

} // namespace

SimProcesses::SimProcesses(std::shared_ptr<DesktopModel> model) : model_(std::move(model)) {}

std::optional<std::uint64_t> SimProcesses::startIdentity(std::int32_t pid) {
    std::lock_guard lock(model_->mutex);
    const Process* process = readableProcess(*model_, pid);
    return process != nullptr ? std::optional(process->startIdentity) : std::nullopt;
}

process::StartIdentityObservation SimProcesses::startIdentityObservation(std::int32_t pid) {
    if (pid < 1) return process::StartIdentityObservation::unavailable();
    std::lock_guard lock(model_->mutex);
    // The helper below returns null both for a missing process and for another user's. Checking
    // for a live process first lets the two be reported apart, as absent and as denied.
    if (model_->liveProcess(pid) == nullptr) return process::StartIdentityObservation::absent();
    const Process* process = readableProcess(*model_, pid);
    if (process == nullptr) return process::StartIdentityObservation::permissionDenied();
    return process::StartIdentityObservation::identity(process->startIdentity);
}

std::optional<std::uint64_t> SimProcesses::uniqueIdentity(std::int32_t pid) {
    std::lock_guard lock(model_->mutex);
    const Process* process = readableProcess(*model_, pid);
    return process != nullptr ? std::optional(process->uniqueID) : std::nullopt;
}

bool SimProcesses::isAlive(std::int32_t pid) {
    std::lock_guard lock(model_->mutex);
    return pid > 0 && model_->liveProcess(pid) != nullptr;
}

std::optional<std::string> SimProcesses::executablePath(std::int32_t pid) {
    std::lock_guard lock(model_->mutex);
    const Process* process = readableProcess(*model_, pid);
    // The path is itself optional, so nullopt can also mean a readable process with no path
    // recorded.
    return process != nullptr ? process->executablePath : std::nullopt;
}

std::optional<std::uint32_t> SimProcesses::effectiveUserID(std::int32_t pid) {
    std::lock_guard lock(model_->mutex);
    // Skips the readability check on purpose of the result: another user's process must still
    // report its user.
    const Process* process = pid > 0 ? model_->liveProcess(pid) : nullptr;
    if (process == nullptr) return std::nullopt;
    return process->effectiveUserID.value_or(fs::effectiveUserID());
}

std::vector<std::int32_t> SimProcesses::allProcessIdentifiers() {
    std::lock_guard lock(model_->mutex);
    std::vector<std::int32_t> pids;
    // The map keeps them ascending.
    for (const auto& [pid, unique] : model_->livePids) pids.push_back(pid);
    return pids;
}

std::int32_t SimProcesses::parentOfCurrentProcess() {
    std::lock_guard lock(model_->mutex);
    return model_->parentOfCurrentProcess;
}

std::int32_t SimProcesses::currentProcessIdentifier() {
    std::lock_guard lock(model_->mutex);
    return model_->currentProcess;
}

std::optional<Bundle> SimProcesses::mainBundle() {
    // Copied out under the lock, so the real bundle is read and the new one built without holding
    // it.
    std::optional<std::string> identifier;
    {
        std::lock_guard lock(model_->mutex);
        identifier = model_->mainBundleIdentifier;
    }
    if (!identifier) return std::nullopt;
    const Bundle real = Bundle::mainOfCurrentExecutable();
    // The real dictionary with the identifier replaced (a dictionary's later entry wins).
    Value::Dictionary entries;
    // Without a readable real dictionary the result holds the identifier alone.
    if (real.infoDictionary() && real.infoDictionary()->dictionaryValue() != nullptr) {
        entries = *real.infoDictionary()->dictionaryValue();
    }
    // Appended after the real entries, since its position is what makes it win over an identifier
    // already there.
    entries.emplace_back(Value::string("CFBundleIdentifier"), Value::string(*identifier));
    return Bundle(real.bundlePath(), real.executablePath(), Value::dictionary(std::move(entries)));
}

} // namespace platform::sim
