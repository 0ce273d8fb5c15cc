#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"

namespace tovik::automation {

// The change count the general pasteboard had right after a transaction's own write: while the
// live count still equals it, the pasteboard holds that write. Never negative.
class GeneralPasteboardWriteClaim {
public:
    // Nothing for a negative count.
    [[nodiscard]] static std::optional<GeneralPasteboardWriteClaim> make(std::int64_t changeCount);

    std::int64_t changeCount() const { return changeCount_; }

    friend bool operator==(const GeneralPasteboardWriteClaim&, const GeneralPasteboardWriteClaim&) = default;

    static constexpr std::string_view typeName = "GeneralPasteboardWriteClaim";
    void encode(platform::json::Encoder& encoder) const;
    static GeneralPasteboardWriteClaim decode(const platform::json::Decoder& decoder);

private:
    explicit GeneralPasteboardWriteClaim(std::int64_t changeCount) : changeCount_(changeCount) {}
    std::int64_t changeCount_;
};

} // namespace tovik::automation
