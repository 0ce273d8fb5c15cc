#pragma once

#include <string>
#include <string_view>

#include "Platform/Core/Text/Text.hpp"

namespace platform::testing {

// Pins the process's locale for the localized text comparisons while it lives, and puts the
// previous one back after.
class ScopedLocale {
public:
    explicit ScopedLocale(std::string_view identifier) : previous_(text::defaultLocaleIdentifier()) {
        text::setDefaultLocaleIdentifier(identifier);
    }
    ~ScopedLocale() { text::setDefaultLocaleIdentifier(previous_); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::string previous_;
};

} // namespace platform::testing
