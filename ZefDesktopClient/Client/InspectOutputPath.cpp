#include "ZefDesktopClient/Client/InspectOutputPath.hpp"

#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputPathResolver.hpp"
#include "ZefDesktopClient/Client/ClientRefusal.hpp"

namespace zef::client {

std::string inspectOutputPath(std::string_view argument) {
    namespace Resolver = tovik::automation::ObservationOutputPathResolver;
    const std::string named(argument);
    if (!named.starts_with('/') || named.find('\0') != std::string::npos)
        throw ClientRefusal::argument("The output path \"" + named +
                                      "\" of inspect is not absolute: give the screenshot's file as a path "
                                      "that begins with \"/\" (not \"~\", a relative path or a file URL).");
    if (!platform::text::isValidUTF8(named))
        throw ClientRefusal::argument("The output path \"" + named +
                                      "\" of inspect is not UTF-8 text: give the screenshot's file by a path "
                                      "written in UTF-8, which the request and its reply can carry.");
    if (Resolver::isDirectoryLike(named))
        throw ClientRefusal::argument("The output path \"" + named +
                                      "\" of inspect names a folder: give the screenshot's file, for "
                                      "example \"" +
                                      (named.ends_with('/') ? named : named + "/") + "shot.png\".");
    return Resolver::resolve(named, tovik::automation::ImageFormat::png, [] { return std::string(); }, false).path();
}

} // namespace zef::client
