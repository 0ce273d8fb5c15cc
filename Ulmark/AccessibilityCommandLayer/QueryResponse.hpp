#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXElement.hpp"
#include "Ulmark/AccessibilityCommandLayer/HandlerResponse.hpp"
#include "Ulmark/AccessibilityVocabulary/AttributeValue.hpp"

namespace ulmark {

// One query's outcome with the identifier and name of the command it answers.
struct QueryResponse {
    std::string commandId;
    bool success = false;
    std::string command;
    std::optional<AXElement> data{};
    std::optional<std::map<std::string, AttributeValue>> attributes{};
    std::optional<std::string> error{};
    std::optional<std::vector<std::string>> debugLogs{};

    QueryResponse(std::string id, bool succeeded, std::string name, std::optional<AXElement> element,
                  std::optional<std::map<std::string, AttributeValue>> elementAttributes,
                  std::optional<std::string> message, std::optional<std::vector<std::string>> logs);
    // The element and its attributes only when the handler response's data holds an
    // `AXElement`; the error from it; the code is not carried and `success` is the caller's.
    QueryResponse(std::string id, bool succeeded, std::string name, const HandlerResponse& handlerResponse,
                  std::optional<std::vector<std::string>> logs);

    // Pretty-printed, members in the order written, "/" as "\/". Throws the encoder's error.
    std::string jsonString() const;

    void encode(platform::json::Encoder& encoder) const;
    static QueryResponse decode(const platform::json::Decoder& decoder);
    static constexpr std::string_view typeName = "QueryResponse";
};

} // namespace ulmark
