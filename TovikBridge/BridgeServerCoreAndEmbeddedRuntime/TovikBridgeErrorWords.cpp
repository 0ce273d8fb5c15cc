#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeErrorWords.hpp"

#include "Platform/Core/Json/CodingKey.hpp"
#include "Platform/Core/Json/DecodingError.hpp"

namespace tovik::bridge {

namespace {

// The words of a request the host could not read: where and what, as the request's writer reads
// it.
std::string decodingFailureWords(const platform::json::DecodingError& error) {
    const std::string path = platform::json::memberPathText(error.codingPath());
    const std::string where = path.empty() ? std::string("the request") : "\"" + path + "\" of the request";
    if (error.kind() == platform::json::DecodingError::Kind::keyNotFound && error.key())
        return "\"" + error.key()->stringValue + "\" is missing from " + where + ".";
    return "The value at " + where + " could not be read: " + error.debugDescription();
}

// An error's own description; one that has none is not named by the platform's generic sentence,
// which names the error's type.
std::string errorWordsMessage(const platform::Error& error) {
    auto message = error.errorDescription();
    if (!message || message->empty())
        return "Bridge operation failed";
    return *message;
}

// What else an error says, beyond its description, in words a user reads: its own reason, or
// where a request could not be read. Never its type's name or case number: those are this
// library's, and tell the reader nothing.
std::optional<std::string> errorWordsDetails(const platform::Error& error) {
    if (const auto* decoding = dynamic_cast<const platform::json::DecodingError*>(&error))
        return decodingFailureWords(*decoding);
    auto reason = error.failureReason();
    if (!reason || reason->empty() || reason == error.errorDescription())
        return std::nullopt;
    return reason;
}

} // namespace

std::string errorEnvelopeMessage(const platform::Error& error) { return errorWordsMessage(error); }

std::optional<std::string> errorEnvelopeDetails(const platform::Error& error) { return errorWordsDetails(error); }

std::string errorEnvelopeMessage(const std::exception_ptr& error) {
    return platform::visitError(platform::normalizeError(error),
                                [](const platform::Error& thrown) { return errorWordsMessage(thrown); });
}

std::optional<std::string> errorEnvelopeDetails(const std::exception_ptr& error) {
    return platform::visitError(platform::normalizeError(error),
                                [](const platform::Error& thrown) { return errorWordsDetails(thrown); });
}

} // namespace tovik::bridge
