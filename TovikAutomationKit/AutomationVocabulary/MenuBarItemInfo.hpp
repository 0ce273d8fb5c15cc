#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Geometry.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/Encoder.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopSelectedLeafEvidence.hpp"

namespace tovik::automation {

// One menu-bar status item as listed for selection and clicking. The raw fields are filled
// only when the listing was asked for raw data; the evidence pins the item for a later click.
struct MenuBarItemInfo {
    // The parameters follow the listing's habit (index, visibility and description right after
    // the title), not the field order.
    MenuBarItemInfo(std::optional<std::string> title_, std::int64_t index_, bool isVisible_,
                    std::optional<std::string> description_ = std::nullopt,
                    std::optional<std::string> rawTitle_ = std::nullopt,
                    std::optional<std::string> bundleIdentifier_ = std::nullopt,
                    std::optional<std::string> ownerName_ = std::nullopt,
                    std::optional<platform::Rect> frame_ = std::nullopt,
                    std::optional<std::string> identifier_ = std::nullopt,
                    std::optional<std::string> axIdentifier_ = std::nullopt,
                    std::optional<std::string> axDescription_ = std::nullopt,
                    std::optional<std::uint32_t> rawWindowID_ = std::nullopt,
                    std::optional<std::int64_t> rawWindowLayer_ = std::nullopt,
                    std::optional<std::int32_t> rawOwnerPID_ = std::nullopt,
                    std::optional<std::string> rawSource_ = std::nullopt,
                    std::optional<DesktopSelectedLeafEvidence> selectionEvidence_ = std::nullopt);

    std::optional<std::string> title;
    std::optional<std::string> rawTitle;
    std::optional<std::string> bundleIdentifier;
    std::optional<std::string> ownerName;
    std::int64_t index; // position in the listing, from 0
    bool isVisible;
    std::optional<std::string> description;
    std::optional<platform::Rect> frame;
    std::optional<std::string> identifier;
    std::optional<std::string> axIdentifier;
    std::optional<std::string> axDescription;
    std::optional<std::uint32_t> rawWindowID;
    std::optional<std::int64_t> rawWindowLayer;
    std::optional<std::int32_t> rawOwnerPID;
    std::optional<std::string> rawSource;
    std::optional<DesktopSelectedLeafEvidence> selectionEvidence; // of kind `menuBarItem`

    static constexpr std::string_view typeName = "MenuBarItemInfo";
    void encode(platform::json::Encoder& encoder) const;
    static MenuBarItemInfo decode(const platform::json::Decoder& decoder);
};

} // namespace tovik::automation
