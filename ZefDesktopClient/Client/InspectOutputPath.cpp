/*
 * Turns the output path argument of `inspect` into the resolved path to write, or throws a
 * ClientRefusal that quotes the argument as it was typed. The checks on the text come first, then
 * the path is resolved, and only then is the disk looked at. Nothing is created or changed here.
 */
#include "ZefDesktopClient/Client/InspectOutputPath.hpp"

#include <optional>

#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "TovikAutomationKit/ObservationTargetsOcrAndAnnotation/ObservationOutputFile.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputPathResolver.hpp"
#include "ZefDesktopClient/Client/ClientRefusal.hpp"

namespace zef::client {

std::string inspectOutputPath(std::string_view argument) {
    namespace Resolver = tovik::automation::ObservationOutputPathResolver;
    const std::string named(argument);
    // A null byte is refused together with relative forms, because a C path call would stop
    // reading at it and so name a different file.
    if (!named.starts_with('/') || named.find('\0') != std::string::npos)
        throw ClientRefusal::argument("The output path \"" + named +
                                      "\" of inspect is not absolute: give the screenshot's file as a path "
                                      "that begins with \"/\" (not \"~\", a relative path or a file URL).");
    if (!platform::text::isValidUTF8(named))
        throw ClientRefusal::argument("The output path \"" + named +
                                      "\" of inspect is not UTF-8 text: give the screenshot's file by a path "
                                      "written in UTF-8, which the request and its reply can carry.");
    // The example in the message adds a slash only when needed: both "/tmp/shots" and
    // "/tmp/shots/" lead to "/tmp/shots/shot.png".
    if (Resolver::isDirectoryLike(named))
        throw ClientRefusal::argument("The output path \"" + named +
                                      "\" of inspect names a folder: give the screenshot's file, for "
                                      "example \"" +
                                      (named.ends_with('/') ? named : named + "/") + "shot.png\".");
    const std::string path =
        Resolver::resolve(named, tovik::automation::ImageFormat::png, [] { return std::string(); }, false).path();
    // Only a file or link of the user is replaced; whatever else stands there is named before
    // anything is asked. A folder missing on the way is no refusal: nothing stands there yet.
    std::optional<platform::fs::FileStatus> standing;
    // An entry whose status cannot be read leaves `standing` empty and the path is accepted, so a
    // missing file or folder ends up on the same way as a new name.
    try {
        standing = platform::fs::statusAt(platform::fs::atCurrentDirectory, path);
    } catch (const platform::Error&) {
    }
    // refusedEntry answers with a phrase such as "a FIFO", which is placed right after "names" in
    // the message; an empty answer means the entry may be replaced.
    if (standing)
        if (const auto refused = tovik::automation::ObservationOutputFile::refusedEntry(
                *standing, tovik::automation::ObservationOutputFile::effectiveUser()))
            throw ClientRefusal::argument("The output path \"" + named + "\" of inspect names " + *refused +
                                          ", which inspect never replaces: give the path of a new file, or of a "
                                          "file or a link of yours.");
    return path;
}

} // namespace zef::client
