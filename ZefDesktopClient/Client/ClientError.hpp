#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Enum.hpp"
#include "Platform/Core/Error.hpp"

namespace zef::client {

// The client's own errors: a malformed command line, and the inspect command's refusals of an
// observation it cannot vouch for. Each is reported to the agent by its message alone.
class ClientError : public platform::Error {
public:
#define ZEF_CLIENT_ERROR_CASES(X) X(usage, "usage") X(target, "target") X(image, "image") X(pixels, "pixels")
    PLATFORM_NESTED_ENUM(Kind, ZEF_CLIENT_ERROR_CASES)

#define ZEF_DETAIL_CLIENT_ERROR_FACTORY(name, raw) \
    static ClientError name() { return ClientError(Kind::name); }
    ZEF_CLIENT_ERROR_CASES(ZEF_DETAIL_CLIENT_ERROR_FACTORY)
#undef ZEF_DETAIL_CLIENT_ERROR_FACTORY
#undef ZEF_CLIENT_ERROR_CASES

    Kind kind() const { return kind_; }

    std::optional<std::string> errorDescription() const override;
    // The case's position, as the platform numbers an enumeration's error cases.
    std::int64_t code() const override { return static_cast<std::int64_t>(platform::caseIndex(kind_)); }

    friend bool operator==(const ClientError& a, const ClientError& b) { return a.kind_ == b.kind_; }

private:
    explicit ClientError(Kind kind) : kind_(kind) {}
    Kind kind_;
};

} // namespace zef::client
