#include "ZefDesktopClient/Client/ClientError.hpp"

#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"

namespace zef::client {

std::optional<std::string> ClientError::errorDescription() const {
    switch (kind_) {
    case Kind::usage:
        return "Usage: zef-desktop-client <socket> apps | windows <pid> | menus < JSON | inspect <pid> <window> "
               "<absolute-output-path> [accessibility|pixels] | action < JSON";
    case Kind::target:
        return "The native observation did not confirm the requested process and window. " +
               tovik::FreshObservationHint::windowsChanged();
    case Kind::image:
        return "The native observation returned an empty or oversized screenshot.";
    case Kind::pixels:
        return "The native pixel observation unexpectedly returned Accessibility elements or an action snapshot.";
    }
    return std::nullopt;
}

} // namespace zef::client
