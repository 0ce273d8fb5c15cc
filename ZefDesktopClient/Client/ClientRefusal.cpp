#include "ZefDesktopClient/Client/ClientRefusal.hpp"

#include <vector>

#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/Text.hpp"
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

namespace {

// What a value of the decoder's type `type` is in JSON's own words; nothing for a type that has
// no plain JSON kind.
std::optional<std::string> requestJsonKindOf(const std::optional<std::string>& type) {
    if (!type)
        return std::nullopt;
    const std::string& name = *type;
    if (name == "Dictionary<String, Any>" || name == "KeyedDecodingContainer")
        return "an object";
    if (name == "Array<Any>" || name == "UnkeyedDecodingContainer")
        return "an array";
    if (name == "String")
        return "a string";
    if (name == "Bool")
        return "true or false";
    if (name == "Double" || name == "Float")
        return "a number";
    if (name.starts_with("Int") || name.starts_with("UInt"))
        return "a whole number";
    return std::nullopt;
}

// "a", "a or b", "a, b or c", each quoted (with "and" for `conjunction` "and").
std::string requestQuotedList(const std::vector<std::string>& values, std::string_view conjunction = "or") {
    std::string text;
    for (std::size_t index = 0; index < values.size(); ++index) {
        if (index > 0)
            text += index + 1 == values.size() ? " " + std::string(conjunction) + " " : ", ";
        text += "\"" + values[index] + "\"";
    }
    return text;
}

// What takes the members of the object that holds the member at `path`: the kind the decoder
// named ("a key action"), else the object by its own place, the request itself at the top.
std::string requestMembersOwner(std::string_view command, const platform::json::DecodingError& decoding) {
    if (const auto& named = decoding.keysTakenBy())
        return *named;
    platform::json::CodingPath holder = decoding.codingPath();
    if (!holder.empty())
        holder.pop_back();
    if (holder.empty())
        return "the " + std::string(command) + " request";
    return "\"" + platform::json::memberPathText(holder) + "\"";
}

} // namespace

std::exception_ptr describingRequestError(std::string_view command, const std::exception_ptr& error) {
    const auto* decoding = platform::errorAs<platform::json::DecodingError>(error);
    if (decoding == nullptr)
        return error;
    using Kind = platform::json::DecodingError::Kind;
    const std::string request =
        "The " + std::string(command) + " request read from standard input ";
    const std::string path = platform::json::memberPathText(decoding->codingPath());
    const std::string at = path.empty() ? "at its top" : "at \"" + path + "\"";
    const auto kind = requestJsonKindOf(decoding->expectedType());
    // The reading record's own words for what the value must be, where it has them.
    const std::optional<std::string>& requirement = decoding->requirement();
    std::string message;
    switch (decoding->kind()) {
    case Kind::dataCorrupted:
        if (const auto& broken = decoding->underlyingError()) {
            if (*broken == platform::json::emptyTextDescription)
                message = request + "is empty: give the request as one JSON object.";
            else
                message = request + "is not valid JSON: " + *broken + (broken->ends_with('.') ? "" : ".");
        } else if (const auto& members = decoding->acceptedKeys()) {
            message = request + "holds a member it cannot take " + at + ": " +
                      requestMembersOwner(command, *decoding) + " takes " +
                      (members->empty() ? "no member" : requestQuotedList(*members, "and")) + ".";
        } else if (requirement) {
            message = request + "holds a value it cannot take " + at + ": it must be " + *requirement + ".";
        } else if (const auto& accepted = decoding->acceptedValues()) {
            message = request + "holds a value it cannot take " + at + ": it must be " +
                      (accepted->size() == 1 ? "" : "one of ") + requestQuotedList(*accepted) + ".";
        } else {
            message = request + "holds a value it cannot take " + at + ": " + decoding->debugDescription();
        }
        break;
    case Kind::keyNotFound:
        message = request + "lacks the member \"" + (decoding->key() ? decoding->key()->stringValue : "") + "\" " +
                  at + ".";
        break;
    case Kind::valueNotFound:
        message = request + "has no value " + at + " where " + requirement.value_or(kind.value_or("one")) +
                  " is needed.";
        break;
    case Kind::typeMismatch:
        message = request + "has a value of the wrong kind " + at + ": " +
                  (requirement ? "it must be " + *requirement + "."
                   : kind      ? "it must be " + *kind + "."
                               : decoding->debugDescription());
        break;
    }
    return std::make_exception_ptr(ClientRefusal(std::move(message)));
}

} // namespace zef::client
