#include "TovikAutomationKit/AutomationVocabulary/DialogDiscoverySelectionProof.hpp"

#include <algorithm>

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

namespace {

void replaceAll(std::string& text, std::string_view from, char to) {
    for (std::size_t position = text.find(from); position != std::string::npos;
         position = text.find(from, position + 1)) {
        text.replace(position, from.size(), 1, to);
    }
}

} // namespace

std::string DialogDiscoverySelectionProof::canonicalButtonName(std::string_view name) {
    std::string result(name);
    replaceAll(result, "\u2019", '\'');
    replaceAll(result, "\u2018", '\'');
    return result;
}

bool DialogDiscoverySelectionProof::validates(const UIAutomationTarget::ExactWindow& target,
                                              const std::optional<std::string>& buttonText) const {
    if (!buttonText || !isComplete || dialogCount != 1 || enabledPressButtonCount != 1)
        return false;
    const ApplicationProcessIdentity owner = target.identity().processIdentity();
    if (std::find(scannedOwners.begin(), scannedOwners.end(), owner) == scannedOwners.end())
        return false;
    return canonicalButtonName(buttonTitle) == canonicalButtonName(*buttonText);
}

void DialogDiscoverySelectionProof::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encode("scannedOwners", scannedOwners);
    object.encode("isComplete", isComplete);
    object.encode("dialogCount", dialogCount);
    object.encode("enabledPressButtonCount", enabledPressButtonCount);
    object.encode("buttonTitle", buttonTitle);
}

DialogDiscoverySelectionProof DialogDiscoverySelectionProof::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    return DialogDiscoverySelectionProof{
        object.decode<std::vector<ApplicationProcessIdentity>>("scannedOwners"),
        object.decode<bool>("isComplete"), object.decode<std::int64_t>("dialogCount"),
        object.decode<std::int64_t>("enabledPressButtonCount"), object.decode<std::string>("buttonTitle")};
}

} // namespace tovik::automation
