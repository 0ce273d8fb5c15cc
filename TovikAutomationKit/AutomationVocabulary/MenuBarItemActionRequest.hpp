#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::automation {

// A menu-bar item click pinned to the item an earlier listing selected: exactly one selector
// (name or listing index) beside menu-bar evidence; an index must equal the evidence's. The
// name is compared with the evidence only when the click selects the item again.
class MenuBarItemActionRequest {
public:
    // Throw `TovikError.invalidInput` when the evidence is not of a menu-bar item, or the index
    // is negative or differs from the evidence's.
    MenuBarItemActionRequest(std::string named, DesktopSelectedLeafEvidence expectedLeafEvidence);
    MenuBarItemActionRequest(std::int64_t index, DesktopSelectedLeafEvidence expectedLeafEvidence);

    const std::optional<std::string>& name() const { return name_; }
    std::optional<std::int64_t> index() const { return index_; }
    const DesktopSelectedLeafEvidence& expectedLeafEvidence() const { return expectedLeafEvidence_; }

    friend bool operator==(const MenuBarItemActionRequest&, const MenuBarItemActionRequest&) = default;

    static constexpr std::string_view typeName = "MenuBarItemActionRequest";
    void encode(platform::json::Encoder& encoder) const;
    static MenuBarItemActionRequest decode(const platform::json::Decoder& decoder);

private:
    std::optional<std::string> name_;
    std::optional<std::int64_t> index_;
    DesktopSelectedLeafEvidence expectedLeafEvidence_;
};

} // namespace tovik::automation
