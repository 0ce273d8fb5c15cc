#include "Platform/Testing/TestPlaces.hpp"

#include "Platform/Core/Env/Environment.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Linux/BootInstant.hpp"
#include "Platform/Testing/TestProgram.hpp"

namespace platform::testing {

namespace {

std::string testPlacesBuildTree() {
    const std::string& program = testProgramPath();
    return program.substr(0, program.rfind('/'));
}

// Set before main, before any test or GLib reads them; a test that changes them does so for its
// own scope (ScopedEnv). A caller's own XDG_CACHE_HOME would be the home's cache again.
const bool testPlacesSet = [] {
    env::set(linux_::BootInstantSources::bootRecordDirectoryVariable, testBootRecordDirectory());
    env::set("XDG_CACHE_HOME", testCacheDirectory());
    return true;
}();

} // namespace

const std::string& testBootRecordDirectory() {
    static const std::string directory = fs::join(testPlacesBuildTree(), "test-boot-records");
    return directory;
}

const std::string& testCacheDirectory() {
    static const std::string directory = fs::join(testPlacesBuildTree(), "test-cache");
    return directory;
}

} // namespace platform::testing
