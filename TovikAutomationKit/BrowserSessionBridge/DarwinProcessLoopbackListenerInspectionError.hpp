/*
 * Models the ways an inspection of one process's sockets can fail, as a single error value built
 * from one case struct. The inspector throws it through the static factories, which wrap the
 * arguments in the matching struct. The structs compare by their fields, so a caller or test can
 * match a case together with its process and port. The cases cover a bad request, kernel readings
 * that did not hold still or were incomplete, and a listener that breaks one of the rules.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Why a process generation could not be tied to exactly one loopback listener on a port. Its
// localized description is its message.
class DarwinProcessLoopbackListenerInspectionError : public platform::Error {
public:
    // Thrown when the start identity read now differs from the requested one, and also when none
    // can be read, since an empty optional never equals a value.
    struct ProcessGenerationChanged {
        std::int32_t processIdentifier = 0;
        bool operator==(const ProcessGenerationChanged&) const = default;
    };
    // Thrown when either the capacity bounds or a descriptor batch could not be read.
    struct DescriptorInventoryUnavailable {
        std::int32_t processIdentifier = 0;
        bool operator==(const DescriptorInventoryUnavailable&) const = default;
    };
    // Thrown when a batch ends inside a record, or when it is still full at the largest capacity
    // the bounds allow.
    struct DescriptorInventoryTruncated {
        std::int32_t processIdentifier = 0;
        bool operator==(const DescriptorInventoryTruncated&) const = default;
    };
    // Thrown after the last allowed pass still met an unreadable socket while the process kept its
    // start identity.
    struct SocketInventoryIncomplete {
        std::int32_t processIdentifier = 0;
        bool operator==(const SocketInventoryIncomplete&) const = default;
    };
    // Sockets that are connected, or bound without listening, do not count as listeners, so a
    // process holding only those on the port gets this error.
    struct ListenerNotFound {
        std::int32_t processIdentifier = 0;
        std::uint16_t port = 0;
        bool operator==(const ListenerNotFound&) const = default;
    };
    // Judged before port reuse, so a listener that breaks both rules is reported with this case.
    struct ListenerNotLoopback {
        std::int32_t processIdentifier = 0;
        std::uint16_t port = 0;
        bool operator==(const ListenerNotLoopback&) const = default;
    };
    struct ListenerAllowsPortReuse {
        std::int32_t processIdentifier = 0;
        std::uint16_t port = 0;
        bool operator==(const ListenerAllowsPortReuse&) const = default;
    };
    // The count is of distinct sockets, not descriptors, and is at least 2.
    struct ListenerAmbiguous {
        std::int32_t processIdentifier = 0;
        std::uint16_t port = 0;
        std::int64_t count = 0;
        bool operator==(const ListenerAmbiguous&) const = default;
    };
    // Carries no process identifier because the arguments are refused before anything is read.
    struct InvalidProcess {
        bool operator==(const InvalidProcess&) const = default;
    };

    static DarwinProcessLoopbackListenerInspectionError
    processGenerationChanged(std::int32_t processIdentifier) {
        return DarwinProcessLoopbackListenerInspectionError(ProcessGenerationChanged{processIdentifier});
    }
    static DarwinProcessLoopbackListenerInspectionError
    descriptorInventoryUnavailable(std::int32_t processIdentifier) {
        return DarwinProcessLoopbackListenerInspectionError(
            DescriptorInventoryUnavailable{processIdentifier});
    }
    static DarwinProcessLoopbackListenerInspectionError
    descriptorInventoryTruncated(std::int32_t processIdentifier) {
        return DarwinProcessLoopbackListenerInspectionError(DescriptorInventoryTruncated{processIdentifier});
    }
    static DarwinProcessLoopbackListenerInspectionError
    socketInventoryIncomplete(std::int32_t processIdentifier) {
        return DarwinProcessLoopbackListenerInspectionError(SocketInventoryIncomplete{processIdentifier});
    }
    static DarwinProcessLoopbackListenerInspectionError listenerNotFound(std::int32_t processIdentifier,
                                                                         std::uint16_t port) {
        return DarwinProcessLoopbackListenerInspectionError(ListenerNotFound{processIdentifier, port});
    }
    static DarwinProcessLoopbackListenerInspectionError listenerNotLoopback(std::int32_t processIdentifier,
                                                                            std::uint16_t port) {
        return DarwinProcessLoopbackListenerInspectionError(ListenerNotLoopback{processIdentifier, port});
    }
    static DarwinProcessLoopbackListenerInspectionError
    listenerAllowsPortReuse(std::int32_t processIdentifier, std::uint16_t port) {
        return DarwinProcessLoopbackListenerInspectionError(ListenerAllowsPortReuse{processIdentifier, port});
    }
    static DarwinProcessLoopbackListenerInspectionError
    listenerAmbiguous(std::int32_t processIdentifier, std::uint16_t port, std::int64_t count) {
        return DarwinProcessLoopbackListenerInspectionError(
            ListenerAmbiguous{processIdentifier, port, count});
    }
    static DarwinProcessLoopbackListenerInspectionError invalidProcess() {
        return DarwinProcessLoopbackListenerInspectionError(InvalidProcess{});
    }

    // Names the same case structs as declared above, so a new case belongs in this list too.
    PLATFORM_PAYLOAD_ACCESSORS(DarwinProcessLoopbackListenerInspectionError, ProcessGenerationChanged,
                               DescriptorInventoryUnavailable, DescriptorInventoryTruncated,
                               SocketInventoryIncomplete, ListenerNotFound, ListenerNotLoopback,
                               ListenerAllowsPortReuse, ListenerAmbiguous, InvalidProcess)

public:
    std::optional<std::string> errorDescription() const override;
};

} // namespace tovik::automation
