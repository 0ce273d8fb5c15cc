/*
 * Extends the service provider interface with a browser connect that returns a status inside a
 * result, and with a flag for native binding.
 */
#pragma once

#include <optional>
#include <string>

#include "TovikBridge/BridgeServerCoreAndEmbeddedRuntime/TovikBridgeServiceProviding.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionResult.hpp"

namespace tovik::bridge {

// A service provider whose browser connect reports its canonical outcome.
class TovikBridgeBrowserConnectionResultProviding : public virtual TovikBridgeServiceProviding {
public:
    // A provider that does not override this reports no support, whereas the connect below has to
    // be implemented.
    virtual bool supportsNativeBrowserConnectionBinding() const { return false; }
    virtual DesktopActionResult<TovikBridgeBrowserStatus>
    browserConnectWithOutcome(const std::optional<std::string>& channel,
                              const std::optional<std::string>& browserURL) = 0;
};

} // namespace tovik::bridge
