#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::text {

// Case-and-diacritic folding under a locale's case rules: the canonical decomposition, lower-cased
// under the locale and fully case folded, without its nonspacing marks, in composed form. In
// Turkish "I" folds to dotless "ı", so it no longer folds like "i"; absent means the process's
// locale. `caseAndDiacriticFolded` is the locale-free form.
std::string localizedCaseAndDiacriticFolded(std::string_view text,
                                            std::optional<std::string_view> localeIdentifier = std::nullopt);

} // namespace platform::text
