#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik {

// The outcome of a command: whether it succeeded, and its output or error text when there is one.
struct CommandResult {
    bool success = false;
    std::optional<std::string> output;
    std::optional<std::string> error;

    // "success" always; "output" and "error" only when present.
    void encode(platform::json::Encoder& encoder) const {
        auto object = encoder.object();
        object.encode("success", success);
        object.encodeIfPresent("output", output);
        object.encodeIfPresent("error", error);
    }
    static CommandResult decode(const platform::json::Decoder& decoder) {
        const auto object = decoder.object();
        CommandResult result;
        result.success = object.decode<bool>("success");
        result.output = object.decodeIfPresent<std::string>("output");
        result.error = object.decodeIfPresent<std::string>("error");
        return result;
    }

    friend bool operator==(const CommandResult&, const CommandResult&) = default;
};

} // namespace tovik
