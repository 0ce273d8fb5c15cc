#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"

namespace platform::crypto {

// A cryptographic operation failed: a key of the wrong size was offered, or the crypto library
// reported an error (its queued messages are carried in `detail`).
class CryptoError : public Error {
public:
    enum class Kind : std::int64_t {
        incorrectKeySize = 1,
        libraryFailure = 2,
    };

    CryptoError(Kind kind, std::string operation, std::string detail);

    Kind kind() const { return kind_; }
    const std::string& operation() const { return operation_; }
    const std::string& detail() const { return detail_; }

    std::optional<std::string> errorDescription() const override;
    std::string domain() const override { return "platform.CryptoError"; }
    std::int64_t code() const override { return static_cast<std::int64_t>(kind_); }

private:
    Kind kind_;
    std::string operation_;
    std::string detail_;
};

} // namespace platform::crypto
