#pragma once

#include <string>

// Where the test programs keep what a program of the user keeps in the user's home: the boot
// records that start identities count from, and the caches (GStreamer's plugin registry, say).
// Both lie in the build tree, beside the test program, where every test program of the build and
// every program a test starts (which inherit the environment that says so) share them, as the
// user's programs share the home's; so no test, and no run of the tests, writes to the home.
// Every test program sets that environment before its tests run, whether or not a test names
// these places (Platform/Testing/TestPlaces.cpp is compiled into each one).

namespace platform::testing {

// "<build tree>/test-boot-records", as TOVIK_BOOT_RECORD_DIRECTORY names it.
const std::string& testBootRecordDirectory();

// "<build tree>/test-cache", as XDG_CACHE_HOME names it.
const std::string& testCacheDirectory();

} // namespace platform::testing
