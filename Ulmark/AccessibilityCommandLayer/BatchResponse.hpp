#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityCommandLayer/HandlerResponse.hpp"

namespace ulmark {

// A batch's outcome: one portable outcome per sub-command, in order. "results" is always
// written, also when empty.
struct BatchResponse {
    std::string commandId;
    bool success = false;
    std::vector<HandlerResponse> results;
    std::optional<std::string> error{};
    std::optional<std::vector<std::string>> debugLogs{};

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("commandId", commandId);
        object.encode("success", success);
        object.encode("results", results);
        object.encodeIfPresent("error", error);
        object.encodeIfPresent("debugLogs", debugLogs);
    }
    static BatchResponse decode(const platform::json::Decoder& decoder) {
        const auto object = decoder.object();
        return BatchResponse{object.decode<std::string>("commandId"), object.decode<bool>("success"),
                             object.decode<std::vector<HandlerResponse>>("results"),
                             object.decodeIfPresent<std::string>("error"),
                             object.decodeIfPresent<std::vector<std::string>>("debugLogs")};
    }
    static constexpr std::string_view typeName = "BatchResponse";
};

} // namespace ulmark
