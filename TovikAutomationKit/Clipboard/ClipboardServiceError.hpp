/*
 * Carries one of four payloads inside a single error type, so callers catch one class and still
 * tell the cases apart. The static factories build the payload, the description visits it, and
 * equality compares its fields.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/PayloadEnum.hpp"

namespace tovik::automation {

// Refusals and failures of clipboard writes and slots. Only the description is supplied.
class ClipboardServiceError : public platform::Error {
public:
    struct SizeExceeded {
        // Both sizes count bytes and are signed; nothing here checks their range, so -1 is printed
        // as "-1 bytes".
        std::int64_t current = 0;
        std::int64_t limit = 0;
        friend bool operator==(const SizeExceeded&, const SizeExceeded&) = default;
    };
    struct SlotNotFound {
        std::string name;
        friend bool operator==(const SlotNotFound&, const SlotNotFound&) = default;
    };
    struct WriteFailed {
        std::string reason;
        friend bool operator==(const WriteFailed&, const WriteFailed&) = default;
    };
    struct Empty {
        friend bool operator==(const Empty&, const Empty&) = default;
    };

    static ClipboardServiceError sizeExceeded(std::int64_t current, std::int64_t limit) {
        return ClipboardServiceError(SizeExceeded{current, limit});
    }
    static ClipboardServiceError slotNotFound(std::string name) {
        return ClipboardServiceError(SlotNotFound{std::move(name)});
    }
    // The reason is appended to "Failed to write to clipboard: ", so pass the bare cause without
    // repeating that prefix.
    static ClipboardServiceError writeFailed(std::string reason) {
        return ClipboardServiceError(WriteFailed{std::move(reason)});
    }
    static ClipboardServiceError empty() { return ClipboardServiceError(Empty{}); }

    std::optional<std::string> errorDescription() const override;
    std::string domain() const override { return "tovik.automation.ClipboardServiceError"; }
    // The code is the index of the payload held in the storage, so reordering the alternatives
    // changes the codes that callers compare.
    std::int64_t code() const override { return static_cast<std::int64_t>(storage().index()); }

    PLATFORM_PAYLOAD_ACCESSORS(ClipboardServiceError, SizeExceeded, SlotNotFound, WriteFailed, Empty)
};

} // namespace tovik::automation
