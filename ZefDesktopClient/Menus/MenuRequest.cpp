/*
 * Reads one bounded request from a descriptor, decodes it and checks its limits. Reading and
 * decoding do not call `validate`, so a decoded request may still hold an empty path or a window
 * target until the caller runs it.
 */
#include "ZefDesktopClient/Menus/MenuRequest.hpp"

#include "Platform/Core/Text/Text.hpp"
#include "ZefDesktopClient/Menus/MenuError.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/StandardInput.hpp"

namespace zef::client {

void MenuRequest::validate() const {
    if (path) {
        const auto acceptable = [](const std::string& title) {
            // Trimming serves only the blank test; the length is taken from the title as given. A
            // character outside the basic plane counts as two units, so 256 of them just fit.
            return !platform::text::trimmingWhitespacesAndNewlines(title).empty() &&
                   platform::text::utf16Length(title) <= 512;
        };
        bool valid = !path->empty() && path->size() <= 8;
        for (const std::string& title : *path)
            valid = valid && acceptable(title);
        if (!valid)
            throw MenuError(
                "Menu path requires 1 to 8 nonblank literal titles of at most 512 UTF-16 code units each.");
    }
    // Checked after the path, so a request wrong in both reports the path.
    if (target.windowID || target.bounds || target.isMinimized)
        throw MenuError("Menu inventory takes an application target from desktop_apps.");
}

MenuRequest readMenuRequest(std::int32_t fd) {
    const auto bytes = readStandardInput(4096, fd);
    // An empty optional is reported as the size error, before any decoding.
    if (!bytes)
        throw MenuError("The menus request exceeds 4 KiB (4096 bytes): it holds one application target from "
                        "desktop_apps and at most a title path.");
    return platform::json::decode<MenuRequest>(*bytes, platform::json::CoderOptions::plain());
}

} // namespace zef::client

zef::client::MenuRequest platform::json::Coding<zef::client::MenuRequest>::decode(const Decoder& decoder) {
    const auto object = decoder.object();
    object.requireKnownKeys({"target", "path"});
    zef::client::MenuRequest request;
    request.target = object.decode<zef::client::ManagementTarget>("target");
    request.path = object.decodeIfPresent<std::vector<std::string>>("path");
    return request;
}
