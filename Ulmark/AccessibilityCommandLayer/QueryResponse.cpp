#include "Ulmark/AccessibilityCommandLayer/QueryResponse.hpp"

#include "Platform/Core/Json/CoderOptions.hpp"

namespace ulmark {

QueryResponse::QueryResponse(std::string id, bool succeeded, std::string name, std::optional<AXElement> element,
                             std::optional<std::map<std::string, AttributeValue>> elementAttributes,
                             std::optional<std::string> message, std::optional<std::vector<std::string>> logs)
    : commandId(std::move(id)), success(succeeded), command(std::move(name)), data(std::move(element)),
      attributes(std::move(elementAttributes)), error(std::move(message)), debugLogs(std::move(logs)) {}

namespace {
std::optional<AXElement> queryResponseElement(const HandlerResponse& handlerResponse) {
    if (!handlerResponse.data) return std::nullopt;
    if (const auto* element = handlerResponse.data->wrapped<AXElement>()) return *element;
    return std::nullopt;
}
} // namespace

QueryResponse::QueryResponse(std::string id, bool succeeded, std::string name,
                             const HandlerResponse& handlerResponse, std::optional<std::vector<std::string>> logs)
    : QueryResponse(std::move(id), succeeded, std::move(name), queryResponseElement(handlerResponse), {},
                    handlerResponse.error, std::move(logs)) {
    if (data) attributes = data->attributes;
}

std::string QueryResponse::jsonString() const {
    // The writer refuses text that is not UTF-8, so what it gives back always reads as text.
    return platform::json::encode(*this, platform::json::CoderOptions::prettyWrittenOrder());
}

void QueryResponse::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("commandId", commandId);
    object.encode("success", success);
    object.encode("command", command);
    object.encodeIfPresent("data", data);
    object.encodeIfPresent("attributes", attributes);
    object.encodeIfPresent("error", error);
    object.encodeIfPresent("debugLogs", debugLogs);
}

QueryResponse QueryResponse::decode(const platform::json::Decoder& decoder) {
    const auto object = decoder.object();
    return QueryResponse(object.decode<std::string>("commandId"), object.decode<bool>("success"),
                         object.decode<std::string>("command"), object.decodeIfPresent<AXElement>("data"),
                         object.decodeIfPresent<std::map<std::string, AttributeValue>>("attributes"),
                         object.decodeIfPresent<std::string>("error"),
                         object.decodeIfPresent<std::vector<std::string>>("debugLogs"));
}

} // namespace ulmark
