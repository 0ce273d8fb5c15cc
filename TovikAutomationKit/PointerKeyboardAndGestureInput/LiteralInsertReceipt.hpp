#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The exact process generation and window a literal insert was sent to. The start identity
// travels as decimal text so readers that lose precision on large numbers keep it whole.
class LiteralInsertReceipt {
public:
    LiteralInsertReceipt(std::int32_t pid, std::int64_t window_id, std::uint64_t processStartIdentity)
        : LiteralInsertReceipt(pid, window_id, std::to_string(processStartIdentity)) {}
    LiteralInsertReceipt(std::int32_t pid, std::int64_t window_id, std::string process_start_identity_decimal)
        : pid_(pid), window_id_(window_id),
          process_start_identity_decimal_(std::move(process_start_identity_decimal)) {}

    std::int32_t pid() const { return pid_; }
    std::int64_t window_id() const { return window_id_; }
    const std::string& process_start_identity_decimal() const { return process_start_identity_decimal_; }

    static constexpr std::string_view typeName = "LiteralInsertReceipt";
    void encode(platform::json::Encoder& encoder) const;
    static LiteralInsertReceipt decode(const platform::json::Decoder& decoder);

private:
    std::int32_t pid_;
    std::int64_t window_id_;
    std::string process_start_identity_decimal_;
};

} // namespace tovik::automation
