#include "TovikAutomationKit/AutomationVocabulary/MenuBarItemInfo.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

MenuBarItemInfo::MenuBarItemInfo(
    std::optional<std::string> title_, std::int64_t index_, bool isVisible_,
    std::optional<std::string> description_, std::optional<std::string> rawTitle_,
    std::optional<std::string> bundleIdentifier_, std::optional<std::string> ownerName_,
    std::optional<platform::Rect> frame_, std::optional<std::string> identifier_,
    std::optional<std::string> axIdentifier_, std::optional<std::string> axDescription_,
    std::optional<std::uint32_t> rawWindowID_, std::optional<std::int64_t> rawWindowLayer_,
    std::optional<std::int32_t> rawOwnerPID_, std::optional<std::string> rawSource_,
    std::optional<DesktopSelectedLeafEvidence> selectionEvidence_)
    : title(std::move(title_)), rawTitle(std::move(rawTitle_)),
      bundleIdentifier(std::move(bundleIdentifier_)), ownerName(std::move(ownerName_)), index(index_),
      isVisible(isVisible_), description(std::move(description_)), frame(frame_),
      identifier(std::move(identifier_)), axIdentifier(std::move(axIdentifier_)),
      axDescription(std::move(axDescription_)), rawWindowID(rawWindowID_), rawWindowLayer(rawWindowLayer_),
      rawOwnerPID(rawOwnerPID_), rawSource(std::move(rawSource_)),
      selectionEvidence(std::move(selectionEvidence_)) {}

void MenuBarItemInfo::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("title", title);
    object.encodeIfPresent("rawTitle", rawTitle);
    object.encodeIfPresent("bundleIdentifier", bundleIdentifier);
    object.encodeIfPresent("ownerName", ownerName);
    object.encode("index", index);
    object.encode("isVisible", isVisible);
    object.encodeIfPresent("description", description);
    object.encodeIfPresent("frame", frame);
    object.encodeIfPresent("identifier", identifier);
    object.encodeIfPresent("axIdentifier", axIdentifier);
    object.encodeIfPresent("axDescription", axDescription);
    object.encodeIfPresent("rawWindowID", rawWindowID);
    object.encodeIfPresent("rawWindowLayer", rawWindowLayer);
    object.encodeIfPresent("rawOwnerPID", rawOwnerPID);
    object.encodeIfPresent("rawSource", rawSource);
    object.encodeIfPresent("selectionEvidence", selectionEvidence);
}

MenuBarItemInfo MenuBarItemInfo::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    // Read in field order so a failure names the first broken key as written.
    auto title = object.decodeIfPresent<std::string>("title");
    auto rawTitle = object.decodeIfPresent<std::string>("rawTitle");
    auto bundleIdentifier = object.decodeIfPresent<std::string>("bundleIdentifier");
    auto ownerName = object.decodeIfPresent<std::string>("ownerName");
    const auto index = object.decode<std::int64_t>("index");
    const auto isVisible = object.decode<bool>("isVisible");
    auto description = object.decodeIfPresent<std::string>("description");
    const auto frame = object.decodeIfPresent<platform::Rect>("frame");
    auto identifier = object.decodeIfPresent<std::string>("identifier");
    auto axIdentifier = object.decodeIfPresent<std::string>("axIdentifier");
    auto axDescription = object.decodeIfPresent<std::string>("axDescription");
    const auto rawWindowID = object.decodeIfPresent<std::uint32_t>("rawWindowID");
    const auto rawWindowLayer = object.decodeIfPresent<std::int64_t>("rawWindowLayer");
    const auto rawOwnerPID = object.decodeIfPresent<std::int32_t>("rawOwnerPID");
    auto rawSource = object.decodeIfPresent<std::string>("rawSource");
    auto selectionEvidence = object.decodeIfPresent<DesktopSelectedLeafEvidence>("selectionEvidence");
    return MenuBarItemInfo(std::move(title), index, isVisible, std::move(description), std::move(rawTitle),
                           std::move(bundleIdentifier), std::move(ownerName), frame, std::move(identifier),
                           std::move(axIdentifier), std::move(axDescription), rawWindowID, rawWindowLayer,
                           rawOwnerPID, std::move(rawSource), std::move(selectionEvidence));
}

} // namespace tovik::automation
