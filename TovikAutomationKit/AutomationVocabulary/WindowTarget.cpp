#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Text/Describe.hpp"

namespace tovik::automation {

namespace json = platform::json;

std::string WindowTarget::description() const {
    return visit(platform::Overloaded{
        [](const Application& target) { return "application(" + target.identifier + ")"; },
        [](const Title& target) { return "title(" + target.title + ")"; },
        [](const Index& target) {
            return "index(app: " + target.app + ", index: " + platform::text::describe(target.index) + ")";
        },
        [](const ApplicationAndTitle& target) {
            return "applicationAndTitle(app: " + target.app + ", title: " + target.title + ")";
        },
        [](const Frontmost&) { return std::string("frontmost"); },
        [](const WindowId& target) { return "windowId(" + platform::text::describe(target.windowId) + ")"; },
    });
}

void WindowTarget::encode(json::Encoder& encoder) const {
    auto object = encoder.object();
    visit(platform::Overloaded{
        [&](const Application& target) {
            object.encode("kind", std::string("application"));
            object.encode("app", target.identifier);
        },
        [&](const Title& target) {
            object.encode("kind", std::string("title"));
            object.encode("title", target.title);
        },
        [&](const Index& target) {
            object.encode("kind", std::string("index"));
            object.encode("app", target.app);
            object.encode("index", target.index);
        },
        [&](const ApplicationAndTitle& target) {
            object.encode("kind", std::string("applicationAndTitle"));
            object.encode("app", target.app);
            object.encode("title", target.title);
        },
        [&](const Frontmost&) { object.encode("kind", std::string("frontmost")); },
        [&](const WindowId& target) {
            object.encode("kind", std::string("windowId"));
            object.encode("windowId", target.windowId);
        },
    });
}

WindowTarget WindowTarget::decode(const json::Decoder& decoder) {
    const auto object = decoder.object();
    // Kinds are compared exactly (letter case included); keys the kind does not use are ignored.
    const auto kind = object.decode<std::string>("kind");
    if (kind == "application")
        return application(object.decode<std::string>("app"));
    if (kind == "title")
        return title(object.decode<std::string>("title"));
    if (kind == "index")
        return index(object.decode<std::string>("app"), object.decode<std::int64_t>("index"));
    if (kind == "applicationAndTitle")
        return applicationAndTitle(object.decode<std::string>("app"), object.decode<std::string>("title"));
    if (kind == "frontmost")
        return frontmost();
    if (kind == "windowId")
        return windowId(object.decode<std::int64_t>("windowId"));
    object.corrupted("kind", "Unknown WindowTarget kind: " + kind);
}

} // namespace tovik::automation
