#pragma once

#include "TovikFoundation/SharedVocabulary/TovikError.hpp"

namespace tovik::automation {

// The two permission failures the automation library raises.
struct PermissionError {
    static TovikError screenRecording() { return TovikError::permissionDeniedScreenRecording(); }
    static TovikError accessibility() { return TovikError::permissionDeniedAccessibility(); }
};

} // namespace tovik::automation
