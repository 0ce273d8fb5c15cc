#include "TovikAutomationKit/AutomationVocabulary/DockItem.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace json = platform::json;

namespace {

template <typename T, typename Same>
bool optionalsEqual(const std::optional<T>& a, const std::optional<T>& b, Same same) {
    if (!a || !b)
        return !a && !b;
    return same(*a, *b);
}

} // namespace

bool operator==(const DockItem& a, const DockItem& b) {
    const auto samePoint = [](const platform::Point& p, const platform::Point& q) {
        return p.x == q.x && p.y == q.y;
    };
    const auto sameSize = [](const platform::Size& p, const platform::Size& q) {
        return p.width == q.width && p.height == q.height;
    };
    return a.index == b.index && a.title == b.title && a.itemType == b.itemType &&
           a.isRunning == b.isRunning && a.bundleIdentifier == b.bundleIdentifier &&
           optionalsEqual(a.position, b.position, samePoint) && optionalsEqual(a.size, b.size, sameSize);
}

void DockItem::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("index", index);
    object.encode("title", title);
    object.encode("itemType", itemType);
    object.encodeIfPresent("isRunning", isRunning);
    object.encodeIfPresent("bundleIdentifier", bundleIdentifier);
    object.encodeIfPresent("position", position);
    object.encodeIfPresent("size", size);
}

DockItem DockItem::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    return DockItem{object.decode<std::int64_t>("index"),
                    object.decode<std::string>("title"),
                    object.decode<DockItemType>("itemType"),
                    object.decodeIfPresent<bool>("isRunning"),
                    object.decodeIfPresent<std::string>("bundleIdentifier"),
                    object.decodeIfPresent<platform::Point>("position"),
                    object.decodeIfPresent<platform::Size>("size")};
}

} // namespace tovik::automation
