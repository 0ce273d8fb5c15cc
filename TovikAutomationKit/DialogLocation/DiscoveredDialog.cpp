/*
 * Builds the value for one found dialog and carries it through JSON. A fresh value derives its
 * display title from the dialog's info, while decoding hands the written title to the private
 * constructor, so that the title comes back as it was stored.
 */
#include "TovikAutomationKit/DialogLocation/DiscoveredDialog.hpp"

#include <utility>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

DiscoveredDialog::DiscoveredDialog(ServiceApplicationInfo owner, DialogElements elements, std::string source)
    : owner_(std::move(owner)), elements_(std::move(elements)), source_(std::move(source)) {
    // Reads the member `elements_`, since the parameter `elements` has already been moved from
    // here.
    displayTitle_ = elements_.dialogInfo.title.empty() ? "Untitled Dialog" : elements_.dialogInfo.title;
}

DiscoveredDialog::DiscoveredDialog(ServiceApplicationInfo owner, DialogElements elements, std::string source,
                                   std::string displayTitle)
    : owner_(std::move(owner)), elements_(std::move(elements)), source_(std::move(source)),
      displayTitle_(std::move(displayTitle)) {}

void DiscoveredDialog::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("owner", owner_);
    object.encode("elements", elements_);
    object.encode("source", source_);
    object.encode("displayTitle", displayTitle_);
}

DiscoveredDialog DiscoveredDialog::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto owner = object.decode<ServiceApplicationInfo>("owner");
    auto elements = object.decode<DialogElements>("elements");
    auto source = object.decode<std::string>("source");
    auto displayTitle = object.decode<std::string>("displayTitle");
    // The three-argument constructor would derive the title again and lose a written one that
    // differs from it.
    return DiscoveredDialog(std::move(owner), std::move(elements), std::move(source),
                            std::move(displayTitle));
}

} // namespace tovik::automation
