/*
 * Reads CI from the environment; only the exact value "true" counts.
 */
#include "Platform/Testing/UnconfiguredSkip.hpp"

#include "Platform/Core/Env/Environment.hpp"

namespace platform::testing {

bool unconfiguredSkipsFail() {
    return env::get("CI") == "true";
}

} // namespace platform::testing
