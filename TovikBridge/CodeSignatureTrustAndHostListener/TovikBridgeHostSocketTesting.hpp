/*
 * Gives the socket tests real socket files and what they check about them: bind, connect, file
 * identity, contents and thrown host errors. The bind and connect helpers share one address
 * builder, and their sockets close when they return. System call failures throw, except in the
 * connect probe, which answers false.
 */
#pragma once

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostError.hpp"
#include "TovikBridge/CodeSignatureTrustAndHostListener/TovikBridgeHostSocketOwnership.hpp"

// Real sockets and files for the socket-ownership tests.

namespace tovik::bridge::testing {

// The braces zero the struct, so the bytes after a copied path stay null and end it: "/tmp/a"
// fills bytes 0 to 5 and byte 6 is already null.
inline sockaddr_un unixAddress(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.data(), path.size());
    return address;
}

// A socket file whose socket is gone: bound, then closed without unlinking, as a killed host
// leaves it.
inline void leaveDeadSocket(const std::string& path) {
    const platform::fs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = unixAddress(path);
    // Nothing may stand at the path yet: bind creates the file itself and fails with EADDRINUSE if
    // the name exists.
    if (!fd || ::bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw platform::PosixError::fromErrno("bind", path);
    }
}

// Whether a connect to `path` is taken (by a listening socket).
inline bool connects(const std::string& path) {
    const platform::fs::UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const auto address = unixAddress(path);
    // No descriptor, no file and a file whose socket is gone all answer false alike.
    return fd && ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// A file that cannot be opened reads as "", just like an empty one, so a caller may ask about a
// record already removed.
inline std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// Uses lstat, so a symbolic link is identified as itself, not as its target. The device goes with
// the inode because inode numbers are unique only within one file system.
inline TovikBridgeHostSocketOwnership::SocketIdentity identityAt(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) throw platform::PosixError::fromErrno("lstat", path);
    return {st.st_dev, st.st_ino};
}

// The host error `body` throws; fails the test when it throws nothing or something else.
inline std::optional<TovikBridgeHostError> hostErrorOf(const std::function<void()>& body) {
    try {
        body();
    } catch (const TovikBridgeHostError& error) {
        return error;
    } catch (const std::exception& error) {
        // ADD_FAILURE does not end the test, so the caller still gets a nullopt to handle.
        // Anything not derived from std::exception passes through uncaught.
        ADD_FAILURE() << "unexpected error: " << error.what();
        return std::nullopt;
    }
    ADD_FAILURE() << "nothing thrown";
    return std::nullopt;
}

// The statement runs once, inside a lambda capturing by reference, so a return in it leaves only
// the lambda. With nothing caught the comparisons are skipped, since hostErrorOf has already
// failed the test.
#define EXPECT_HOST_ERROR(statement, expected)                                                               \
    do {                                                                                                     \
        const auto thrownHostError = ::tovik::bridge::testing::hostErrorOf([&] { statement; });             \
        const ::tovik::bridge::TovikBridgeHostError expectedHostError = (expected);                          \
        if (thrownHostError) {                                                                               \
            EXPECT_EQ(thrownHostError->localizedDescription(), expectedHostError.localizedDescription());    \
            EXPECT_TRUE(*thrownHostError == expectedHostError);                                              \
        }                                                                                                    \
    } while (false)

} // namespace tovik::bridge::testing

namespace tovik::bridge {
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace enclosing
// the identity's class, not in testing.
inline void PrintTo(const TovikBridgeHostSocketOwnership::SocketIdentity& identity, std::ostream* out) {
    *out << "{device " << identity.device << ", inode " << identity.inode << "}";
}
} // namespace tovik::bridge
