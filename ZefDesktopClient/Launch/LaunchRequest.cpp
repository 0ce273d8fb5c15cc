/*
 * Turns the JSON text of a launch or open command into a launch request, or throws at the first
 * rule it breaks. Control runs from the capped read of the input to parseLaunch, which checks the
 * top-level shape and op, then the member names, then hands the application and the item to their
 * own readers. Those readers lean on small predicates that turn file system errors into a plain
 * false, so a missing path ends in a LaunchError text. The order of the steps decides which text
 * the caller gets.
 */
#include "ZefDesktopClient/Launch/LaunchRequest.hpp"

#include <regex>
#include <string>
#include <string_view>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Json/Decoder.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Core/Url.hpp"
#include "Platform/Desktop/Bundle.hpp"
#include "ZefDesktopClient/Launch/LaunchError.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/StandardInput.hpp"

namespace zef::client {

namespace launch_request {

using JsonValue = platform::json::Value;

// In bytes, 16 × 1024. The refusal in readLaunchInput spells the size out as 16 KiB, so the two
// must change together.
constexpr std::int64_t kLaunchInputLimit = 16384;
// Counted in UTF-16 units rather than bytes, and applied to item URLs as well as paths.
constexpr std::int64_t kLaunchPathLimit = 4096;
constexpr const char* kGeneralText =
    "Use one item and optional application for open, or one application for launch.";
constexpr const char* kApplicationShapeText = "Use exactly one application path or bundle_id.";
constexpr const char* kApplicationPathText = "Use an existing absolute .app path for launch.";
constexpr const char* kBundleIdentifierText = "Use an exact application bundle ID for launch.";
constexpr const char* kItemShapeText = "Open accepts exactly one item path or url.";
constexpr const char* kItemPathText = "Use an existing absolute item path.";
constexpr const char* kItemURLText =
    "Use a correctly encoded absolute URL with an explicit scheme and no control characters.";

// The one member of an object with exactly one, or nothing.
const JsonValue::Member* onlyMember(const JsonValue* value) {
    // Null stands for an absent key, so callers can pass the result of find unchecked. A JSON
    // null, a string or an array ends the same way as an object with no member or two.
    if (value == nullptr)
        return nullptr;
    const auto* object = value->asObject();
    if (object == nullptr || object->size() != 1)
        return nullptr;
    return &object->front();
}

// An absolute path the file system may be asked about: the whole text, which a C string cut at
// a NUL would not be.
bool isAskablePath(const std::string& path) {
    return platform::text::utf16Length(path) <= kLaunchPathLimit && path.starts_with('/') &&
           path.find('\0') == std::string::npos;
}

bool isApplicationBundlePath(const std::string& path) {
    // Lowercasing lets Tool.APP through, while Tool.app/ fails because the text then ends in a
    // slash.
    if (!isAskablePath(path) || !platform::text::lowercased(path).ends_with(".app"))
        return false;
    try {
        if (platform::fs::statusFollowingLinks(path).type != platform::fs::FileType::directory)
            return false;
    } catch (const platform::Error&) {
        return false;
    }
    const auto bundle = platform::Bundle::make(path);
    // A directory with the right suffix is not enough: it must also load as a bundle and have an
    // executable path.
    return bundle && bundle->executablePath();
}

bool isExistingItemPath(const std::string& path) {
    if (!isAskablePath(path))
        return false;
    try {
        (void)platform::fs::statusFollowingLinks(path);
        // Getting here means the status call did not throw; its result is dropped because files
        // and folders are equally acceptable items.
        return true;
    } catch (const platform::Error&) {
        return false;
    }
}

bool isDirectory(const std::string& path) {
    try {
        return platform::fs::statusFollowingLinks(path).type == platform::fs::FileType::directory;
    } catch (const platform::Error&) {
        return false;
    }
}

std::optional<platform::Url> exactAbsoluteURL(const std::string& text) {
    if (platform::text::utf16Length(text) > kLaunchPathLimit ||
        platform::text::containsControlCharacter(text))
        return std::nullopt;
    // Parsed strictly: nothing is percent-encoded on the way, so text that needs it is refused.
    auto url = platform::Url::make(text);
    static const std::regex scheme("^[A-Za-z][A-Za-z0-9+.-]*$");
    // Comparing with the input refuses text that parsing would rewrite, so the URL handed on is
    // exactly the one that was asked for.
    if (!url || !url->scheme() || !std::regex_match(*url->scheme(), scheme) || url->absoluteString() != text)
        return std::nullopt;
    return url;
}

void readApplication(const JsonValue* application, tovik::automation::ApplicationLaunchRequest& request) {
    const auto* member = onlyMember(application);
    if (member == nullptr)
        throw LaunchError(kApplicationShapeText);
    const std::string* text = member->value.asString();
    // A path that is not a string does not stop here. It falls through to the last throw, so
    // {"path":1} is answered with the bundle ID text.
    if (member->key == "path" && text != nullptr) {
        if (!isApplicationBundlePath(*text))
            throw LaunchError(kApplicationPathText);
        request.applicationIdentifier = *text;
        return;
    }
    static const std::regex identifier("^[A-Za-z0-9.-]+$");
    // Only the form is checked, not whether such an application is installed. The length bound is
    // inclusive: 256 characters pass and 257 do not.
    if (member->key == "bundle_id" && text != nullptr && platform::text::utf16Length(*text) <= 256 &&
        std::regex_match(*text, identifier)) {
        request.applicationBundleIdentifier = *text;
        return;
    }
    throw LaunchError(kBundleIdentifierText);
}

platform::Url readItem(const JsonValue* item) {
    const auto* member = onlyMember(item);
    if (member == nullptr)
        throw LaunchError(kItemShapeText);
    const std::string* text = member->value.asString();
    if (member->key == "path" && text != nullptr) {
        if (!isExistingItemPath(*text))
            throw LaunchError(kItemPathText);
        // The directory flag is looked up separately, and a failing status at this point means
        // "not a directory" rather than a refusal.
        return platform::Url::fileURL(*text, isDirectory(*text));
    }
    if (member->key == "url" && text != nullptr) {
        if (auto url = exactAbsoluteURL(*text))
            return *url;
    }
    throw LaunchError(kItemURLText);
}

} // namespace launch_request

tovik::automation::ApplicationLaunchRequest parseLaunch(const platform::Bytes& bytes, bool opensItem) {
    using namespace launch_request;
    const JsonValue document = platform::json::parse(platform::stringOf(bytes));
    // A lone value such as 12 is reported as a decoding error, like broken JSON. An array passes
    // this check and is refused below with the general text.
    if (document.asObject() == nullptr && document.asArray() == nullptr)
        throw platform::json::DecodingError::dataCorrupted({}, "The given data was not valid JSON.",
                                                           "JSON text did not start with array or object.");
    const auto* object = document.asObject();
    const std::string word = opensItem ? "open" : "launch";
    const JsonValue* op = object != nullptr ? document.find("op") : nullptr;
    // The null tests must come before the comparison, which dereferences the string of op.
    if (object == nullptr || object->empty() || op == nullptr || op->asString() == nullptr ||
        *op->asString() != word)
        throw LaunchError(kGeneralText);
    // A member of no name the request has is named, with those it takes, wherever it stands.
    const platform::json::Decoder decoder(document, platform::json::CoderOptions::plain());
    const platform::json::ObjectReader members = decoder.object();
    if (opensItem)
        members.requireKnownKeys({"op", "item", "application"}, {"op", "item", "application"},
                                 "an open request");
    else
        members.requireKnownKeys({"op", "application"}, {"op", "application"}, "a launch request");
    const auto requireKnownMembersOf = [&](std::string_view key,
                                           std::initializer_list<std::string_view> known) {
        // A value that is not an object is skipped here, leaving readApplication or readItem to
        // refuse it with its shape text.
        if (const JsonValue* value = members.find(key); value != nullptr && value->asObject() != nullptr)
            members.nestedObject(key).requireKnownKeys(known);
    };

    tovik::automation::ApplicationLaunchRequest request;
    // A present key counts whatever its value, null included.
    const JsonValue* application = document.find("application");
    // A launch enters even without the key: the null pointer then yields the application shape
    // text. An open without the key leaves both application fields unset.
    if (!opensItem || application != nullptr) {
        requireKnownMembersOf("application", {"path", "bundle_id"});
        readApplication(application, request);
    }
    if (opensItem) {
        requireKnownMembersOf("item", {"path", "url"});
        request.openURLs = {readItem(document.find("item"))};
    }
    // These four settings are fixed for both commands; no member of the input can change them.
    request.activates = true;
    request.waitUntilReady = true;
    request.waitForWindow = false;
    request.createsNewInstance = false;
    return request;
}

platform::Bytes readLaunchInput(std::int32_t fd) {
    auto bytes = readStandardInput(launch_request::kLaunchInputLimit, fd);
    if (!bytes)
        throw LaunchError("The opening request exceeds 16 KiB.");
    // The move takes the buffer out of the optional, which would otherwise be copied.
    return std::move(*bytes);
}

tovik::automation::ApplicationLaunchRequest readLaunch(bool opensItem, std::int32_t fd) {
    return parseLaunch(readLaunchInput(fd), opensItem);
}

} // namespace zef::client
