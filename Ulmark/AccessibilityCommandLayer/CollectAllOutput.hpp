#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Json/Coding.hpp"
#include "Ulmark/AccessibilityCommandLayer/AXElementData.hpp"

namespace ulmark {

// A collect-all outcome. Unlike every other record of the command layer its keys are in snake
// case: "command_id", "collected_elements", "app_identifier", "debug_logs".
struct CollectAllOutput {
    std::string commandId;
    bool success = false;
    std::string command;
    std::optional<std::vector<AXElementData>> collectedElements{};
    std::optional<std::string> appIdentifier{};
    std::optional<std::vector<std::string>> debugLogs{};
    std::optional<std::string> message{};

    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("command_id", commandId);
        object.encode("success", success);
        object.encode("command", command);
        object.encodeIfPresent("collected_elements", collectedElements);
        object.encodeIfPresent("app_identifier", appIdentifier);
        object.encodeIfPresent("debug_logs", debugLogs);
        object.encodeIfPresent("message", message);
    }
    static CollectAllOutput decode(const platform::json::Decoder& decoder) {
        const auto object = decoder.object();
        return CollectAllOutput{object.decode<std::string>("command_id"), object.decode<bool>("success"),
                                object.decode<std::string>("command"),
                                object.decodeIfPresent<std::vector<AXElementData>>("collected_elements"),
                                object.decodeIfPresent<std::string>("app_identifier"),
                                object.decodeIfPresent<std::vector<std::string>>("debug_logs"),
                                object.decodeIfPresent<std::string>("message")};
    }
    static constexpr std::string_view typeName = "CollectAllOutput";
};

} // namespace ulmark
