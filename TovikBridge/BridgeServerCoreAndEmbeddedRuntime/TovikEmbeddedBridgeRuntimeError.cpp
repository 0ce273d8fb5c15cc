/*
 * Turns each refusal case into the fixed sentence that callers also get through
 * errorDescription().
 */
#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikEmbeddedBridgeRuntimeError.hpp"

namespace tovik::bridge {

std::string TovikEmbeddedBridgeRuntimeError::message() const {
    switch (case_) {
    case Case::emptyTeamAllowlist:
        return "An embedded Bridge host requires at least one explicitly allowlisted Team ID";
    case Case::emptyBundleAllowlist:
        return "An embedded Bridge host requires at least one explicitly allowlisted bundle identifier";
    }
    // Both enumerators return above, so only a value outside them gets this empty string.
    return {};
}

} // namespace tovik::bridge
