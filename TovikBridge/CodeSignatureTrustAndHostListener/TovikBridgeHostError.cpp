/*
 * Turns a stored failure into the path it concerns and a one-line message. Both functions visit
 * whichever payload the error holds, so a new case needs a path member and a message of its own
 * here before this compiles.
 */
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostError.hpp"

#include <cstring>

namespace tovik::bridge {

namespace {

// The C library's own text for an errno code, as strerror gives it, without its shared buffer.
std::string systemErrorText(std::int32_t code) {
    // The lookup gives null for a number the C library does not know, and the fallback then keeps
    // the number readable: 99999 becomes "Unknown error 99999".
    if (const char* text = ::strerrordesc_np(code)) return text;
    return "Unknown error " + std::to_string(code);
}

} // namespace

const std::string& TovikBridgeHostError::path() const {
    // The spelled-out return type keeps this a reference into the stored payload; a deduced one
    // would return a copy, and path() would hand out a dangling reference.
    return visit([](const auto& value) -> const std::string& { return value.path; });
}

std::optional<std::string> TovikBridgeHostError::errorDescription() const {
    return visit(platform::Overloaded{
        [](const SocketAlreadyOwned& value) {
            return "Bridge socket is already owned by another host: " + value.path;
        },
        [](const UnsafeLeaseFile& value) { return "Refusing to use an unsafe bridge lease file: " + value.path; },
        [](const SocketPathIsNotSocket& value) {
            return "Refusing to replace a non-socket bridge path: " + value.path;
        },
        [](const SocketPathTooLong& value) { return "Bridge socket path is too long: " + value.path; },
        [](const RequestsStillDraining& value) {
            return "Bridge host at " + value.path + " is retaining ownership while " +
                   std::to_string(value.pendingCount) + " request(s) finish";
        },
        [](const SystemCallFailed& value) {
            return value.operation + " failed for " + value.path + ": " + systemErrorText(value.code);
        },
    });
}

} // namespace tovik::bridge
