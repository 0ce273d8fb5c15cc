/*
 * Counts the items below a menu item and converts the item to and from JSON, using the nested
 * submenu list to carry the whole tree.
 */
#include "TovikAutomationKit/AutomationVocabulary/MenuItem.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

// A child adds one for itself plus its own total. With two children, one a leaf and one holding
// three leaves, the sum is (1 + 0) + (1 + 3) = 5; a leaf returns 0.
std::int64_t MenuItem::totalSubitems() const {
    std::int64_t total = 0;
    for (const MenuItem& child : submenu)
        total += 1 + child.totalSubitems();
    return total;
}

void MenuItem::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("title", title);
    object.encodeIfPresent("bundleIdentifier", bundleIdentifier);
    object.encodeIfPresent("ownerName", ownerName);
    object.encodeIfPresent("keyboardShortcut", keyboardShortcut);
    object.encode("isEnabled", isEnabled);
    object.encode("isChecked", isChecked);
    object.encode("isSeparator", isSeparator);
    // Written even when empty, because decoding requires this key.
    object.encode("submenu", submenu);
    object.encode("path", path);
}

MenuItem MenuItem::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return MenuItem{object.decode<std::string>("title"),
                    object.decodeIfPresent<std::string>("bundleIdentifier"),
                    object.decodeIfPresent<std::string>("ownerName"),
                    object.decodeIfPresent<KeyboardShortcut>("keyboardShortcut"),
                    object.decode<bool>("isEnabled"),
                    object.decode<bool>("isChecked"),
                    object.decode<bool>("isSeparator"),
                    object.decode<std::vector<MenuItem>>("submenu"),
                    object.decode<std::string>("path")};
}

} // namespace tovik::automation
