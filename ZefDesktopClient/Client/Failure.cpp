#include "ZefDesktopClient/Client/Failure.hpp"

#include "TovikBridge/BridgeClientOperations/TovikBridgeHostActionFailure.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "ZefDesktopClient/Client/Message.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ReplyCoding.hpp"

namespace zef::client {

std::string failureDocument(const std::exception_ptr& error) noexcept {
    try {
        if (const auto* envelope = platform::errorAs<tovik::bridge::TovikBridgeErrorEnvelope>(error))
            return encodeReply(Failure<tovik::bridge::TovikBridgeErrorEnvelope>{*envelope});
        // A host's failed action is the host's error reply: its code and outcome, with the retry
        // safety and whether anything was dispatched, reach the agent as the host wrote them.
        if (const auto* failure = platform::errorAs<tovik::bridge::TovikBridgeHostActionFailure>(error))
            return encodeReply(Failure<tovik::bridge::TovikBridgeErrorEnvelope>{failure->hostReply()});
        return encodeReply(Failure<Message>{Message{"DESKTOP_ERROR", platform::localizedDescriptionOf(error)}});
    } catch (...) {
        // Only text that is not valid UTF-8 gets here; the run still ends with one document.
        return R"({"success":false,"error":{"code":"DESKTOP_ERROR","message":"The failure could not be encoded."}})";
    }
}

} // namespace zef::client
