#pragma once

#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Json/CodingKey.hpp"

namespace platform::json {

// A value cannot be written as JSON (a non-finite real, text that is not UTF-8). The platform's
// encoding error has the one kind `invalidValue`.
class EncodingError : public Error {
public:
    // `valueDescription` names the refused value ("Double.nan"); the debug description says why.
    EncodingError(std::string valueDescription, CodingPath path, std::string debugDescription);

    const std::string& valueDescription() const { return valueDescription_; }
    const CodingPath& codingPath() const { return path_; }
    const std::string& debugDescription() const { return debugDescription_; }

    // "The data couldn’t be written because it isn’t in the correct format."
    std::optional<std::string> errorDescription() const override;
    std::string domain() const override { return std::string(NSCocoaErrorDomain); }
    std::int64_t code() const override { return 4866; }
    UserInfo userInfo() const override;
    // invalidValue(<value>, Context(codingPath: […], debugDescription: "…", underlyingError: nil))
    std::string description() const override;

private:
    std::string valueDescription_;
    CodingPath path_;
    std::string debugDescription_;
};

} // namespace platform::json
