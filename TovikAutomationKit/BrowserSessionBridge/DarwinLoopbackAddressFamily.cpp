/*
 * Gives the host text for a loopback family; IPv6 is bracketed so a port can follow its colons.
 */
#include "TovikAutomationKit/BrowserSessionBridge/DarwinLoopbackAddressFamily.hpp"

namespace tovik::automation {

std::string_view httpHost(DarwinLoopbackAddressFamily family) {
    switch (family) {
    case DarwinLoopbackAddressFamily::ipv4:
        return "127.0.0.1";
    case DarwinLoopbackAddressFamily::ipv6:
        return "[::1]";
    }
    return "";
}

} // namespace tovik::automation
