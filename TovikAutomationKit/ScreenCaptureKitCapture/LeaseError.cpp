#include "TovikAutomationKit/ScreenCaptureKitCapture/LeaseError.hpp"

#include <cstring>

#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

namespace {

constexpr std::string_view kLeaseFailedPrefix = "ScreenCaptureKit owner lease failed to ";

// This system's own text for an error number, the same in every locale.
std::string leaseErrorNumberText(std::int32_t code) {
    const char* text = ::strerrordesc_np(code);
    return text ? std::string(text) : "Unknown error " + std::to_string(code);
}

std::string ownerGenerationText(std::int32_t processIdentifier, std::uint64_t processStartIdentity) {
    return "PID " + std::to_string(processIdentifier) + " (generation " + std::to_string(processStartIdentity) + ")";
}

std::string hostText(const ScreenCaptureKitOwnerLeaseUncoordinatedHost& host) {
    if (!host.processIdentifier) return host.socketPath;
    if (!host.processStartIdentity) return host.socketPath + " (PID " + std::to_string(*host.processIdentifier) + ")";
    return host.socketPath + " (PID " + std::to_string(*host.processIdentifier) + ", generation " +
           std::to_string(*host.processStartIdentity) + ")";
}

template <typename T, typename F> std::string joinedLeaseItems(const std::vector<T>& items, F text) {
    std::string result;
    for (const T& item : items) {
        if (!result.empty()) result += ", ";
        result += text(item);
    }
    return result;
}

} // namespace

std::optional<std::string> LeaseError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const FileSystem& c) {
            return std::string(kLeaseFailedPrefix) + c.operation + " " + c.path + ": " + c.message;
        },
        [](const SystemCall& c) {
            return std::string(kLeaseFailedPrefix) + c.operation + " " + c.path + ": " + leaseErrorNumberText(c.code);
        },
        [](const UnsafeDirectory& c) {
            return "ScreenCaptureKit owner lease directory is not private and owned by the current user: " + c.path;
        },
        [](const UnsafeLockFile& c) {
            return "ScreenCaptureKit owner lease is not a private, single-link regular file owned by the current user: " +
                   c.path;
        },
        [](const InvalidOwnerIdentity& c) { return "ScreenCaptureKit owner identity is invalid: " + c.reason; },
        [](const InvalidOwnerReceipt& c) {
            return "Another process holds the ScreenCaptureKit owner lease at " + c.path +
                   ", but its receipt is invalid: " + c.reason;
        },
        [](const OwnedByAnotherProcess& c) {
            return "ScreenCaptureKit is already owned by " +
                   ownerGenerationText(c.receipt.processIdentifier, c.receipt.processStartIdentity) + " via " + c.path;
        },
        [](const UncoordinatedProcesses& c) {
            return "ScreenCaptureKit coordination cannot be proven for potential host processes: " +
                   joinedLeaseItems(c.processes, [](const ScreenCaptureKitOwnerLeaseUncoordinatedProcess& process) {
                       return ownerGenerationText(process.processIdentifier, process.processStartIdentity);
                   });
        },
        [](const UncoordinatedHosts& c) {
            return "ScreenCaptureKit coordination cannot be proven for Bridge hosts: " + joinedLeaseItems(c.hosts, hostText);
        },
        [](const PreparationTimedOut& c) {
            return "ScreenCaptureKit owner preparation timed out after " + platform::text::describe(c.seconds) +
                   " seconds";
        }});
}

} // namespace tovik::automation
