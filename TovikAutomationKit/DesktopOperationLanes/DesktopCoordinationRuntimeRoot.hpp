#pragma once

#include <string>

namespace tovik::automation {

// Where every process of the user coordinates desktop work: "<home>/.tovik", with the home
// taken from the user database so that all processes agree whatever their environment says.
class DesktopCoordinationRuntimeRoot {
public:
    DesktopCoordinationRuntimeRoot() = delete;

    // The effective user's home directory ("/var/empty" when the database has none).
    static std::string physicalHomeDirectoryURL();
    // `physicalHomeDirectoryURL()` + "/.tovik", lexically standardised.
    static std::string defaultCoordinationRootURL();
    // The coordination root under another home (the form tests use).
    static std::string coordinationRootURL(const std::string& home);
};

} // namespace tovik::automation
