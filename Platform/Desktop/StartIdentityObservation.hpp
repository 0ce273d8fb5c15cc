#pragma once

#include <cstdint>

#include "Platform/Core/PayloadEnum.hpp"

namespace platform::process {

// The outcome of reading a process's start identity, with the reason when there is none: the
// process is gone (`absent`), it exists but this process may not read it (`permissionDenied`),
// or the read failed in a way that proves neither (`unavailable`).
class StartIdentityObservation {
public:
    struct Identity {
        std::uint64_t value = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    struct PermissionDenied {
        friend bool operator==(const PermissionDenied&, const PermissionDenied&) = default;
    };
    struct Absent {
        friend bool operator==(const Absent&, const Absent&) = default;
    };
    struct Unavailable {
        friend bool operator==(const Unavailable&, const Unavailable&) = default;
    };

    static StartIdentityObservation identity(std::uint64_t value) { return StartIdentityObservation(Identity{value}); }
    static StartIdentityObservation permissionDenied() { return StartIdentityObservation(PermissionDenied{}); }
    static StartIdentityObservation absent() { return StartIdentityObservation(Absent{}); }
    static StartIdentityObservation unavailable() { return StartIdentityObservation(Unavailable{}); }

    PLATFORM_PAYLOAD_ACCESSORS(StartIdentityObservation, Identity, PermissionDenied, Absent, Unavailable)
};

} // namespace platform::process
