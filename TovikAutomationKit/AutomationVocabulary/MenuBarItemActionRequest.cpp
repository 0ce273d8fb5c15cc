#include "TovikAutomationKit/AutomationVocabulary/MenuBarItemActionRequest.hpp"

#include <optional>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

using Kind = DesktopSelectedLeafEvidence::Kind;

MenuBarItemActionRequest::MenuBarItemActionRequest(std::string named,
                                                   DesktopSelectedLeafEvidence expectedLeafEvidence)
    : name_(std::move(named)), expectedLeafEvidence_(std::move(expectedLeafEvidence)) {
    if (expectedLeafEvidence_.kind() != Kind::menuBarItem)
        throw TovikError::invalidInput(std::string("Expected leaf evidence is not a menu bar item"));
}

MenuBarItemActionRequest::MenuBarItemActionRequest(std::int64_t index,
                                                   DesktopSelectedLeafEvidence expectedLeafEvidence)
    : index_(index), expectedLeafEvidence_(std::move(expectedLeafEvidence)) {
    if (index < 0 || expectedLeafEvidence_.kind() != Kind::menuBarItem ||
        index != expectedLeafEvidence_.selectedIndex()) {
        throw TovikError::invalidInput(std::string("Menu bar index contradicts its selected-leaf evidence"));
    }
}

void MenuBarItemActionRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    object.encodeIfPresent("name", name_);
    object.encodeIfPresent("index", index_);
    object.encode("expectedLeafEvidence", expectedLeafEvidence_);
}

MenuBarItemActionRequest MenuBarItemActionRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    auto name = object.decodeIfPresent<std::string>("name");
    const auto index = object.decodeIfPresent<std::int64_t>("index");
    auto evidence = object.decode<DesktopSelectedLeafEvidence>("expectedLeafEvidence");
    try {
        if (name.has_value() == index.has_value())
            throw TovikError::invalidInput(std::string("Menu bar action requires exactly one selector"));
        if (name)
            return MenuBarItemActionRequest(std::move(*name), std::move(evidence));
        return MenuBarItemActionRequest(*index, std::move(evidence));
    } catch (const TovikError& error) {
        object.corrupted("expectedLeafEvidence", error.localizedDescription());
    }
}

} // namespace tovik::automation
