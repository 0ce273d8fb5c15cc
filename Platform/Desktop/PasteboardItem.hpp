#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Bytes.hpp"

namespace platform::pasteboard {

// The pasteboard's type for plain text in UTF-8.
inline constexpr std::string_view stringType = "public.utf8-plain-text";

// One item on a pasteboard: its representations in the order they were added, each a type
// identifier and the data under it. A declared type whose data was never provided has no data.
class PasteboardItem {
public:
    struct Representation {
        std::string type;
        std::optional<Bytes> data;
        friend bool operator==(const Representation&, const Representation&) = default;
    };

    PasteboardItem() = default;
    explicit PasteboardItem(std::vector<Representation> representations);

    const std::vector<Representation>& representations() const { return representations_; }
    std::vector<std::string> types() const;

    std::optional<Bytes> data(std::string_view type) const;
    // The data as text; nothing when it is absent or not valid UTF-8.
    std::optional<std::string> string(std::string_view type) const;

    // Sets the data under `type`, replacing what was there or adding the type at the end.
    void setData(Bytes data, std::string_view type);
    void setString(std::string_view text, std::string_view type);

    friend bool operator==(const PasteboardItem&, const PasteboardItem&) = default;

private:
    std::vector<Representation> representations_;
};

} // namespace platform::pasteboard
