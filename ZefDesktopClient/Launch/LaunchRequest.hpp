#pragma once

#include <cstdint>
#include <unistd.h>

#include "Platform/Core/Bytes.hpp"
#include "TovikAutomationKit/AutomationVocabulary/ApplicationLaunchRequest.hpp"

namespace zef::client {

// The request of one `launch` (`opensItem` false) or `open` run: at most 16 KiB of standard
// input holding one JSON object, checked in a fixed order whose first failure decides the
// LaunchError text (the application's before the item's). A member of no name the request has,
// at its top or in `application` or `item`, is a DecodingError::unknownKey naming it (after the
// checks of the top's shape and `op`, each object's before its own rules). Paths are checked on
// this machine's file system; a parse or read error passes as it is.
tovik::automation::ApplicationLaunchRequest readLaunch(bool opensItem, std::int32_t fd = STDIN_FILENO);
// The input alone, read whole: a LaunchError when it exceeds 16 KiB, a read error as it is.
platform::Bytes readLaunchInput(std::int32_t fd = STDIN_FILENO);
// The same checks of bytes already read.
tovik::automation::ApplicationLaunchRequest parseLaunch(const platform::Bytes& bytes, bool opensItem);

} // namespace zef::client
