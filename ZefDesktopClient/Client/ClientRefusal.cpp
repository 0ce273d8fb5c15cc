#include "ZefDesktopClient/Client/ClientRefusal.hpp"

#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Text/Text.hpp"

namespace zef::client {

ClientRefusal::ClientRefusal(std::string_view message) : message_(platform::text::repairingUTF8(message)) {}

ClientRefusal ClientRefusal::noHost(const std::string& socketPath, const std::string& symbol) {
    return ClientRefusal("No Zef Desktop host listens at " + socketPath + " (connect: " + symbol +
                         "). Start one there and run the command again: the host application starts it "
                         "with zef_desktop_start, and a demo host is started by hand as the README's "
                         "\"Start a host by hand\" says (scripts/demo starts a fresh one for each run).");
}

ClientRefusal ClientRefusal::noSocketAt(const std::string& socketPath, bool folder) {
    return ClientRefusal("The socket path " + socketPath + " names " +
                         (folder ? "a folder, not a socket" : "a file that is no socket") +
                         ": give the path of the host's socket itself, the one the host was started with.");
}

ClientRefusal ClientRefusal::unknownCommand(const std::string& word) {
    return ClientRefusal("The command \"" + word +
                         "\" is not one of the client's: give apps, windows, inspect, action, clipboard, menus, "
                         "management, launch or open, written exactly so.");
}

std::exception_ptr describingRequestError(std::string_view command, const std::exception_ptr& error) {
    const auto* decoding = platform::errorAs<platform::json::DecodingError>(error);
    if (decoding == nullptr)
        return error;
    using Kind = platform::json::DecodingError::Kind;
    const std::string request =
        "The " + std::string(command) + " request read from standard input ";
    const std::string path = platform::json::codingPathText(decoding->codingPath());
    const std::string at = path.empty() ? "at its top" : "at \"" + path + "\"";
    std::string message;
    switch (decoding->kind()) {
    case Kind::dataCorrupted:
        if (const auto& broken = decoding->underlyingError())
            message = request + "is not valid JSON: " + *broken + (broken->ends_with('.') ? "" : ".");
        else
            message = request + "holds a value it cannot take " + at + ": " + decoding->debugDescription();
        break;
    case Kind::keyNotFound:
        message = request + "lacks the member \"" + (decoding->key() ? decoding->key()->stringValue : "") + "\" " +
                  at + ".";
        break;
    case Kind::valueNotFound:
        message = request + "has no value " + at + " where " + decoding->expectedType().value_or("one") +
                  " is needed.";
        break;
    case Kind::typeMismatch:
        message = request + "has a value of the wrong kind " + at + ": " + decoding->debugDescription();
        break;
    }
    return std::make_exception_ptr(ClientRefusal(std::move(message)));
}

} // namespace zef::client
