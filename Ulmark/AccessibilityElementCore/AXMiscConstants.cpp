#include "Ulmark/AccessibilityElementCore/AXMiscConstants.hpp"

namespace ulmark::AXMiscConstants {

const std::vector<std::string>& defaultAttributesToFetch() {
    // Never destroyed: detached accessibility workers may still read it at exit.
    static const auto* names = new std::vector<std::string>{
        "AXRole",         "AXSubrole",       "AXTitle",       "AXValue",   "AXIdentifier",
        "AXDOMClassList", "AXDOMIdentifier", "AXDescription", "AXEnabled", "AXFocused",
        "AXPosition",     "AXSize",          "AXChildren",
    };
    return *names;
}

} // namespace ulmark::AXMiscConstants
