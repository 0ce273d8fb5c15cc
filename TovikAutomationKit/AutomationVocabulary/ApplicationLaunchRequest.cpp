/*
 * Maps a launch request to one JSON object and back under the same keys. URLs travel as an array
 * of strings and are parsed again one by one on the way in, so decoding can fail on a single
 * entry. The identifiers may be absent from the object, while the URL list and the four flags are
 * written every time.
 */
#include "TovikAutomationKit/AutomationVocabulary/ApplicationLaunchRequest.hpp"

#include "Platform/Core/Json/Coding.hpp"

namespace tovik::automation {

void ApplicationLaunchRequest::encode(platform::json::Encoder& encoder) const {
    auto object = encoder.object();
    // An unset identifier writes no key, and decodeIfPresent turns the missing key back into an
    // unset optional.
    if (applicationIdentifier)
        object.encode("applicationIdentifier", *applicationIdentifier);
    if (applicationBundleIdentifier)
        object.encode("applicationBundleIdentifier", *applicationBundleIdentifier);
    object.nestedArray("openURLs", [&](platform::json::ArrayWriter& array) {
        for (const platform::Url& url : openURLs)
            array.encode(url.absoluteString());
    });
    object.encode("activates", activates);
    object.encode("waitUntilReady", waitUntilReady);
    object.encode("waitForWindow", waitForWindow);
    object.encode("createsNewInstance", createsNewInstance);
}

ApplicationLaunchRequest ApplicationLaunchRequest::decode(const platform::json::Decoder& decoder) {
    auto object = decoder.object();
    ApplicationLaunchRequest request;
    request.applicationIdentifier = object.decodeIfPresent<std::string>("applicationIdentifier");
    request.applicationBundleIdentifier = object.decodeIfPresent<std::string>("applicationBundleIdentifier");
    auto urls = object.nestedArray("openURLs");
    while (!urls.isAtEnd()) {
        const auto url = platform::Url::make(urls.decode<std::string>());
        // The dereference below relies on corrupted() not returning, so one bad string ends the
        // whole decode and no shortened list is handed back.
        if (!url)
            urls.corrupted("Invalid URL string.");
        request.openURLs.push_back(*url);
    }
    request.activates = object.decode<bool>("activates");
    request.waitUntilReady = object.decode<bool>("waitUntilReady");
    request.waitForWindow = object.decodeIfPresent<bool>("waitForWindow").value_or(false);
    request.createsNewInstance = object.decodeIfPresent<bool>("createsNewInstance").value_or(false);
    return request;
}

} // namespace tovik::automation
