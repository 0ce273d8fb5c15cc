#include "TovikAutomationKit/AutomationVocabulary/WindowSelection.hpp"

#include "Platform/Core/Json/TaggedUnion.hpp"

namespace tovik::automation {

namespace json = platform::json;

void WindowSelection::encode(json::Encoder& encoder) const {
    visit(platform::Overloaded{
        [&](const Automatic&) { json::encodeCase(encoder, "automatic"); },
        [&](const Index& selection) { json::encodeCase(encoder, "index", selection.value); },
        [&](const Title& selection) { json::encodeCase(encoder, "title", selection.value); },
        [&](const Id& selection) { json::encodeCase(encoder, "id", selection.value); },
    });
}

WindowSelection WindowSelection::decode(const json::Decoder& decoder) {
    const json::CaseReader reader(decoder, {"automatic", "index", "title", "id"}, typeName);
    const std::string& name = reader.caseName();
    if (name == "index")
        return index(reader.payload<std::int64_t>());
    if (name == "title")
        return title(reader.payload<std::string>());
    if (name == "id")
        return id(reader.payload<std::uint32_t>());
    return automatic();
}

} // namespace tovik::automation
