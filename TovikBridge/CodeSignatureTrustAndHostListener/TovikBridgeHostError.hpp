/*
 * Holds one of six failure payloads and lets it be thrown as a platform error. A static factory
 * builds each case; whoever catches the error can test for the case, or ask for the path, message
 * and numeric code without knowing it. Payloads compare member by member, so two errors of one
 * case differ when their path, count, operation or errno does.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::bridge {

// The one error of the bridge host listener: owning a socket path, publishing the socket and
// handing it back. Every case names the path it concerns.
class TovikBridgeHostError : public platform::Error {
public:
    struct SocketAlreadyOwned {
        std::string path;
        friend bool operator==(const SocketAlreadyOwned&, const SocketAlreadyOwned&) = default;
    };
    // The path here is that of the lease file, the socket path plus ".lock", and not of the
    // socket: for the socket /s it is /s.lock.
    struct UnsafeLeaseFile {
        std::string path;
        friend bool operator==(const UnsafeLeaseFile&, const UnsafeLeaseFile&) = default;
    };
    struct SocketPathIsNotSocket {
        std::string path;
        friend bool operator==(const SocketPathIsNotSocket&, const SocketPathIsNotSocket&) = default;
    };
    struct SocketPathTooLong {
        std::string path;
        friend bool operator==(const SocketPathTooLong&, const SocketPathTooLong&) = default;
    };
    struct RequestsStillDraining {
        std::string path;
        // The message prints this number as it is given, so 3 reads "3 request(s)".
        std::int64_t pendingCount = 0;
        friend bool operator==(const RequestsStillDraining&, const RequestsStillDraining&) = default;
    };
    struct SystemCallFailed {
        // Opens the message and is free text: often the name of the call, such as "fstat", but a
        // phrase such as "temporary socket path" serves as well.
        std::string operation;
        // Names the file the operation worked on, which may be the lease file or the socket.
        std::string path;
        std::int32_t code = 0;  // errno
        friend bool operator==(const SystemCallFailed&, const SystemCallFailed&) = default;
    };

    static TovikBridgeHostError socketAlreadyOwned(std::string path) {
        return TovikBridgeHostError(SocketAlreadyOwned{std::move(path)});
    }
    static TovikBridgeHostError unsafeLeaseFile(std::string path) {
        return TovikBridgeHostError(UnsafeLeaseFile{std::move(path)});
    }
    static TovikBridgeHostError socketPathIsNotSocket(std::string path) {
        return TovikBridgeHostError(SocketPathIsNotSocket{std::move(path)});
    }
    static TovikBridgeHostError socketPathTooLong(std::string path) {
        return TovikBridgeHostError(SocketPathTooLong{std::move(path)});
    }
    static TovikBridgeHostError requestsStillDraining(std::string path, std::int64_t pendingCount) {
        return TovikBridgeHostError(RequestsStillDraining{std::move(path), pendingCount});
    }
    static TovikBridgeHostError systemCallFailed(std::string operation, std::string path, std::int32_t code) {
        return TovikBridgeHostError(SystemCallFailed{std::move(operation), std::move(path), code});
    }

    PLATFORM_PAYLOAD_ACCESSORS(TovikBridgeHostError, SocketAlreadyOwned, UnsafeLeaseFile, SocketPathIsNotSocket,
                               SocketPathTooLong, RequestsStillDraining, SystemCallFailed)

public:
    // The path the case concerns.
    const std::string& path() const;

    // Each of the six cases has a text, so the result is never empty.
    std::optional<std::string> errorDescription() const override;
    // The case's position in declaration order.
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }
};

} // namespace tovik::bridge
