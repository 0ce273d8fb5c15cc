#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The first problem a literal insert (or a clipboard write) recorded, worded for the agent.
// A record on the wire, not a thrown error.
class LiteralInsertError {
public:
    LiteralInsertError(std::string code, std::string message, std::optional<std::string> hint_ = std::nullopt,
                       std::optional<std::string> cause_ = std::nullopt)
        : hint(std::move(hint_)), cause(std::move(cause_)), code_(std::move(code)),
          message_(std::move(message)) {}

    // Upper case: "LITERAL_INSERT_FAILED", "CLIPBOARD_CLEANUP_FAILED", "INSERTION_UNVERIFIED",
    // "CLIPBOARD_OWNERSHIP_RELEASE_FAILED" or a standard error's wire code.
    const std::string& code() const { return code_; }
    const std::string& message() const { return message_; }

    std::optional<std::string> hint;
    std::optional<std::string> cause;

    static constexpr std::string_view typeName = "LiteralInsertError";
    void encode(platform::json::Encoder& encoder) const;
    static LiteralInsertError decode(const platform::json::Decoder& decoder);

private:
    std::string code_;
    std::string message_;
};

} // namespace tovik::automation
