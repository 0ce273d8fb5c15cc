/*
 * Records a variable's value before its first change and writes it back on destruction, unsetting
 * a variable that had none.
 */
#include "Platform/Testing/ScopedEnv.hpp"

#include <algorithm>

#include "Platform/Core/Env/Environment.hpp"

namespace platform::testing {

ScopedEnv::~ScopedEnv() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
        try {
            if (it->second) {
                env::set(it->first, *it->second);
            } else {
                env::unset(it->first);
            }
        } catch (...) {
            // Restoring is best effort in a destructor.
        }
    }
}

void ScopedEnv::remember(const std::string& name) {
    // Just the first value counts: after setting A and then B, the variable must return to what
    // preceded A.
    const bool known = std::any_of(saved_.begin(), saved_.end(), [&](const auto& entry) { return entry.first == name; });
    if (!known) saved_.emplace_back(name, env::get(name));
}

void ScopedEnv::set(const std::string& name, const std::string& value) {
    // Must come first, since the change overwrites the old value.
    remember(name);
    env::set(name, value);
}

void ScopedEnv::unset(const std::string& name) {
    remember(name);
    env::unset(name);
}

} // namespace platform::testing
