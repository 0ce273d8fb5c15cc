#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "Ulmark/AccessibilityElementCore/Element.hpp"
#include "Ulmark/AccessibilitySearchAndPathNavigation/PathHintItem.hpp"

namespace ulmark {

// An application's root (by process id when the identifier is a signed 32-bit decimal number,
// otherwise by identifier) followed down a path hint: all texts (an empty hint included) go to
// the text navigation, all components to the JSON navigation, anything else is refused with an
// error line. Main domain only; nothing when any step fails.
std::optional<Element> getElement(std::string_view appIdentifier, const std::vector<PathHintItem>& pathHint,
                                  std::int64_t maxDepth);

} // namespace ulmark
