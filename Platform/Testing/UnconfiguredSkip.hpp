#pragma once

#include <gtest/gtest.h>

namespace platform::testing {

// Whether a test that lacks part of the build's configuration (the development signing keys, a
// program only some builds make) fails rather than skips: under CI=true, where every build is
// configured in full and a skip would let a suite pass with the test never run.
bool unconfiguredSkipsFail();

} // namespace platform::testing

// Skips the running test, because the build lacks what it needs, with `reason`; under CI=true the
// test fails instead. Only for what the configuration decides: a test that needs another user,
// root or a kernel facility skips with GTEST_SKIP as before. Used in a test body or in SetUp.
#define PLATFORM_SKIP_UNCONFIGURED(reason)                                                                   \
    do {                                                                                                     \
        if (::platform::testing::unconfiguredSkipsFail())                                                    \
            GTEST_FAIL() << "unconfigured under CI=true: " << (reason);                                      \
        GTEST_SKIP() << "unconfigured: " << (reason);                                                        \
    } while (false)
