#pragma once

#include <string>

#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"

namespace tovik::automation {

// The refusal of a dialog request that is malformed before anything reaches the desktop: local
// route, invalid request, no cause and no standard code. The hint defaults to the one that asks
// for an explicit target.
DesktopActionFailure
dialogRequestRefusal(std::string message,
                     std::string hint = "List the dialog, then name its application, its process or its window by id.");

} // namespace tovik::automation
