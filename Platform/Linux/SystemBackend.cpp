#include "Platform/Linux/SystemBackend.hpp"

namespace platform::linux_ {

std::optional<Value> SystemBackend::copySessionDictionary() {
    return std::nullopt;
}

bool SystemBackend::preflightScreenCaptureAccess() {
    return false;
}

// No prompt exists to show; the answer is the access this process has, which is none.
bool SystemBackend::requestScreenCaptureAccess() {
    return false;
}

} // namespace platform::linux_
