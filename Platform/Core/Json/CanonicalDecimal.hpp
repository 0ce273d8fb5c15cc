#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace platform::json {

// The one strict reader of canonical unsigned 64-bit decimal text: ASCII digits only, no sign
// or white space, no leading zero except for "0" itself, at most 18446744073709551615. Any
// other text gives nothing, so a value is accepted only in exactly the form it prints as.
[[nodiscard]] std::optional<std::uint64_t> parseCanonicalUInt64(std::string_view text) noexcept;

} // namespace platform::json
