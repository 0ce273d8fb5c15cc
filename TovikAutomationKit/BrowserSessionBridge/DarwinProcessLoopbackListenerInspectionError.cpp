/*
 * Turns each kind of listener inspection failure into one English sentence. The error is visited
 * with one lambda per kind, which builds its text from the fields that kind carries; a shared
 * helper writes the process number the same way throughout.
 */
#include "TovikAutomationKit/BrowserSessionBridge/DarwinProcessLoopbackListenerInspectionError.hpp"

namespace tovik::automation {

namespace {

std::string inspectedPid(std::int32_t processIdentifier) {
    return "PID " + std::to_string(processIdentifier);
}

} // namespace

// The result is optional by signature, but a text is returned for each kind handled here.
std::optional<std::string> DarwinProcessLoopbackListenerInspectionError::errorDescription() const {
    // There is no catch-all lambda, so a new kind of error needs its own sentence here.
    return visit(platform::Overloaded{
        [](const ProcessGenerationChanged& c) {
            return inspectedPid(c.processIdentifier) + " changed generation during listener inspection.";
        },
        [](const DescriptorInventoryUnavailable& c) {
            return "The socket descriptor inventory for " + inspectedPid(c.processIdentifier) +
                   " is unavailable.";
        },
        [](const DescriptorInventoryTruncated& c) {
            return "The socket descriptor inventory for " + inspectedPid(c.processIdentifier) +
                   " was truncated.";
        },
        [](const SocketInventoryIncomplete& c) {
            return "The socket inventory for " + inspectedPid(c.processIdentifier) + " was incomplete.";
        },
        [](const ListenerNotFound& c) {
            return inspectedPid(c.processIdentifier) + " does not own a TCP listener on port " +
                   std::to_string(c.port) + ".";
        },
        [](const ListenerNotLoopback& c) {
            return inspectedPid(c.processIdentifier) + "'s TCP listener on port " + std::to_string(c.port) +
                   " is not bound to an exact loopback address.";
        },
        [](const ListenerAllowsPortReuse& c) {
            return inspectedPid(c.processIdentifier) + "'s TCP listener on port " + std::to_string(c.port) +
                   " permits shared port ownership.";
        },
        [](const ListenerAmbiguous& c) {
            // With pid 42, count 2 and port 8080 this begins: PID 42 owns 2 TCP listeners on port
            // 8080.
            return inspectedPid(c.processIdentifier) + " owns " + std::to_string(c.count) +
                   " TCP listeners on port " + std::to_string(c.port) +
                   "; one exact loopback listener is required.";
        },
        [](const InvalidProcess&) {
            // Made a std::string explicitly, since a bare literal would give this lambda a
            // different return type from the others.
            return std::string("A positive process identifier and generation are required.");
        },
    });
}

} // namespace tovik::automation
