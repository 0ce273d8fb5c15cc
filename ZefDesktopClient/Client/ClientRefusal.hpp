#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Error.hpp"

namespace zef::client {

// A run the client stops before the host answers it, told so that the person or agent who
// started it can put it right: an argument value, a request read from standard input, or a
// socket at which no host listens. Reported by its message alone.
class ClientRefusal : public platform::Error {
public:
    // `message` as UTF-8 text, each byte sequence that is none (an argument may hold any bytes)
    // shown as U+FFFD, so that the reply can carry it.
    explicit ClientRefusal(std::string_view message);

    // A command-line argument of `command` that is no value it takes.
    static ClientRefusal argument(std::string message) { return ClientRefusal(std::move(message)); }
    // No host listens at `socketPath`; `symbol` is what the connection met (ENOENT, ECONNREFUSED).
    static ClientRefusal noHost(const std::string& socketPath, const std::string& symbol);
    // The socket path names a folder (`folder`; a link to one included), or another file that is
    // no socket.
    static ClientRefusal noSocketAt(const std::string& socketPath, bool folder);
    // A command word that is none of the client's nine (they are compared exactly).
    static ClientRefusal unknownCommand(const std::string& word);

    const std::string& message() const { return message_; }
    std::optional<std::string> errorDescription() const override { return message_; }

private:
    std::string message_;
};

// `error` as it is, unless it is a decoding error of the request that `command` read from
// standard input: then a ClientRefusal that names the command, says the request came from
// standard input, and where its JSON broke, which member is missing, of the wrong kind or one it
// cannot take (with the members it takes there), and what a wrong value must be.
std::exception_ptr describingRequestError(std::string_view command, const std::exception_ptr& error);

} // namespace zef::client
