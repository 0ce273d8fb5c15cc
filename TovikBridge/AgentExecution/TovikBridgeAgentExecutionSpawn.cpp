#include "TovikBridge/AgentExecution/TovikBridgeAgentExecutionSpawn.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <unistd.h>

#include "Platform/Core/Checked.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/ScopeExit.hpp"
#include "Platform/Linux/ChildStart.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeAgentExecutionPreReleaseError.hpp"

namespace tovik::bridge {

namespace {

using SpawnError = TovikBridgeAgentExecutionPreReleaseError;

constexpr const char* spawnLaunchLabel = "launch authenticated CLI";
constexpr const char* spawnLimitLabel = "open-file limit";

// The child's descriptors in the order they are placed; a failed placement names its label.
constexpr const char* spawnPlacementLabels[] = {"redirect stdin", "redirect stdout", "redirect stderr",
                                                "inherit release gate", "inherit lockdown readiness"};

std::string spawnFailureText(const std::string& label, int error) {
    return label + ": " + std::strerror(error);
}

std::string spawnStepLabel(const platform::linux_::ChildStartError& error) {
    using Step = platform::linux_::ChildStartStep;
    switch (error.step()) {
    case Step::placeDescriptor: {
        const std::int32_t index = error.descriptorIndex();
        if (index >= 0 && index < static_cast<std::int32_t>(std::size(spawnPlacementLabels)))
            return spawnPlacementLabels[index];
        return "initialize file actions";
    }
    case Step::newSession:
    case Step::endWithStarter:
    case Step::closeOnExec:
    case Step::trace:
        return "set suspended spawn flags";
    case Step::resetSignals:
        return "initialize spawn attributes";
    case Step::isolate:
    case Step::mapIdentity:
    case Step::mountPrivately:
    case Step::ownKeyring:
    case Step::dropCapabilities:
        return "isolate from other processes";
    case Step::lockDown:
        return "lock down process creation";
    case Step::execute:
    case Step::observe:
        return spawnLaunchLabel;
    }
    return spawnLaunchLabel;
}

bool spawnHasNul(const std::string& text) {
    return text.find('\0') != std::string::npos;
}

} // namespace

void TovikBridgeAgentExecutionSpawn::check(std::int32_t result, const std::string& label) {
    if (result != 0)
        throw SpawnError::spawnFailed(spawnFailureText(label, result));
}

void TovikBridgeAgentExecutionSpawn::validateLaunchPayload(const std::vector<std::string>& arguments,
                                                           const std::vector<std::string>& environment) {
    if (std::any_of(arguments.begin(), arguments.end(), spawnHasNul) ||
        std::any_of(environment.begin(), environment.end(), spawnHasNul))
        throw SpawnError::invalidRequest("Agent launch arguments and environment must be NUL-free");

    const auto tooLarge = [] {
        return SpawnError::invalidRequest("Agent launch arguments and environment are too large");
    };
    const auto slots = platform::checkedAdd<std::uint64_t>(arguments.size(), environment.size());
    const auto slotsWithEnds = slots ? platform::checkedAdd<std::uint64_t>(*slots, 2) : std::nullopt;
    auto total = slotsWithEnds ? platform::checkedMultiply<std::uint64_t>(*slotsWithEnds, 8) : std::nullopt;
    if (!total)
        throw tooLarge();
    for (const auto* list : {&arguments, &environment}) {
        for (const auto& text : *list) {
            const auto withTerminator = platform::checkedAdd<std::uint64_t>(text.size(), 1);
            total = withTerminator ? platform::checkedAdd(*total, *withTerminator) : std::nullopt;
            if (!total)
                throw tooLarge();
        }
    }
    if (*total > static_cast<std::uint64_t>(maximumLaunchPayloadBytes))
        throw SpawnError::invalidRequest(
            "Agent launch arguments and environment exceed the 512 KiB preflight budget");
}

TovikBridgeAgentExecutionSpawn::SpawnedChild TovikBridgeAgentExecutionSpawn::spawnSuspended(
    const std::string& executablePath, const std::vector<std::string>& arguments,
    const std::map<std::string, std::string>& environment, TovikBridgeAgentExecutionPipes& pipes,
    TovikBridgeAgentExecutionReleaseGate& releaseGate) {
    // On every path, the child's ends are the child's alone once this returns.
    const platform::ScopeExit closeChildEnds([&] {
        pipes.closeParentWrites();
        releaseGate.closeInheritedEnds();
    });

    platform::linux_::ChildStartRequest request;
    try {
        request.executablePath = executablePath;
        request.arguments.reserve(arguments.size() + 1);
        request.arguments.push_back(executablePath);
        request.arguments.insert(request.arguments.end(), arguments.begin(), arguments.end());
        // The mapping is ordered by name, byte by byte.
        std::vector<std::string> strings;
        strings.reserve(environment.size());
        for (const auto& [name, value] : environment)
            strings.push_back(name + "=" + value);
        request.environment = std::move(strings);
    } catch (const std::bad_alloc&) {
        throw SpawnError::spawnFailed(spawnFailureText("allocate launch arguments", ENOMEM));
    }
    validateLaunchPayload(request.arguments, *request.environment);

    // Standard input's source is opened once the numbers are known to fit.
    request.descriptors = {{-1, STDIN_FILENO},
                           {pipes.stdoutWrite(), STDOUT_FILENO},
                           {pipes.stderrWrite(), STDERR_FILENO},
                           {releaseGate.readDescriptor(), releaseGate.childDescriptor()},
                           {releaseGate.readinessWriteDescriptor(), releaseGate.childReadinessDescriptor()}};
    request.newSession = true;
    // The run keeps its thread until it has ended the child or handed it to the reaper, so only
    // the end of this process, by a crash or a kill that leaves no run to end it, ends the child
    // this way.
    request.endsWithStarter = true;
    request.stopAtExec = true;
    // What the run's policy says of the agent is what the kernel holds it to from its first
    // instruction on: it starts no process and runs no other program, a shell included; and it
    // reaches no process outside its run, not its host's memory, descriptors or signals, and
    // cannot outlive its host by changing its user.
    request.lockDown = true;
    // The gate's numbers sit near 200, and the child's private copies above them: a low
    // open-file limit is named as such instead of failing the first placement in the child.
    try {
        platform::linux_::requireDescriptorLimit(request);
    } catch (const platform::linux_::ChildDescriptorLimitError& error) {
        throw SpawnError::spawnFailed(std::string(spawnLimitLabel) + ": " + error.localizedDescription());
    }

    const platform::fs::UniqueFd devNull(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    check(devNull ? 0 : errno, "redirect stdin");
    check(pipes.allClosed() || pipes.parentWritesClosed() ? EBADF : 0, "redirect stdout");
    request.descriptors.front().source = devNull.get();

    platform::linux_::StartedChild started;
    try {
        started = platform::linux_::startChild(request);
    } catch (const platform::linux_::ChildStartError& error) {
        throw SpawnError::spawnFailed(spawnFailureText(spawnStepLabel(error), error.errorNumber()));
    } catch (const platform::PosixError& error) {
        throw SpawnError::spawnFailed(spawnFailureText(spawnLaunchLabel, error.errorNumber()));
    }
    if (started.processIdentifier < 1)
        throw SpawnError::spawnFailed("spawn returned no child PID");
    // Until the child is handed over, every way out (no start identity, or a read of it that
    // fails, for want of memory too) kills and reaps it: a child stopped at exec that nobody
    // holds would stay behind.
    platform::ScopeExit discardUnlessHanded([&started] { platform::linux_::discardStartedChild(started); });

    // Read while the child is stopped and unreaped, so it is this child's.
    const auto start = automation::SystemIdentityResolver::processStartIdentity(started.processIdentifier);
    if (!start)
        throw SpawnError::spawnFailed("spawn returned no child PID");
    SpawnedChild child{started.processIdentifier, std::move(started.processDescriptor), *start};
    discardUnlessHanded.release();
    return child;
}

} // namespace tovik::bridge
