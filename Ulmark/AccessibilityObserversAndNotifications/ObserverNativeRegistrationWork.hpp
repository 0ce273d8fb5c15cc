#pragma once

#include <functional>

#include "Ulmark/AccessibilityVocabulary/AXError.hpp"

namespace ulmark {

// The native add and removal of one registration. Both may be called from any thread and may
// block for as long as the target process does not answer, so they are run on worker threads.
struct ObserverNativeRegistrationWork {
    std::function<AXError()> add;
    std::function<AXError()> remove;
};

} // namespace ulmark
