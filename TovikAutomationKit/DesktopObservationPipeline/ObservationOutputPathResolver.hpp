#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "Platform/Core/Url.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ImageFormat.hpp"

namespace tovik::automation {

// Where an observation's raw screenshot goes: the path rule the writer applies and the receipt
// checks use to predict it. Pure apart from asking the file system whether a directory exists.
namespace ObservationOutputPathResolver {

// An explicit file path is the file named, unless `replacingExistingExtension` asks for the
// format's own extension (put in place of another one, or added); a blank path or a
// directory-like one gets `defaultFileName()` (called only then) inside that directory, the
// blank one inside the user's temporary directory. The path is read lexically: repeated slashes
// and "." go, and ".." takes back the component before it, so the result names only folders the
// caller's path passes through. A leading "~" stands for `homeDirectory` and a blank path for
// `temporaryDirectory`, each the user's own when absent.
platform::Url resolve(const std::optional<std::string>& path, ImageFormat format,
                      const std::function<std::string()>& defaultFileName, bool replacingExistingExtension,
                      const std::optional<std::string>& homeDirectory = std::nullopt,
                      const std::optional<std::string>& temporaryDirectory = std::nullopt);

// Ends with "/", ends in "." or "..", or names an existing directory (after `~` expansion) once
// read as `resolve` reads it: "a/gone/../b" is the directory "a/b" even with no "gone".
bool isDirectoryLike(std::string_view path);

} // namespace ObservationOutputPathResolver

} // namespace tovik::automation
