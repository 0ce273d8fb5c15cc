#pragma once

#include <optional>

#include "Platform/Desktop/Value.hpp"
#include "Ulmark/AccessibilityVocabulary/PlainValue.hpp"

namespace ulmark {

// Converts one value of a notification's user info for its handlers. Unlike the value unwrapper
// it knows fewer types (value boxes and attributed strings stay opaque), drops absent entries of
// arrays and dictionaries (the platform's null object included) instead of keeping them, and
// hands back a container it cannot read (a dictionary with a key that is not text) as opaque
// instead of empty. Main domain.
PlainValue convertCFValueToNative(const std::optional<platform::Value>& value);

} // namespace ulmark
