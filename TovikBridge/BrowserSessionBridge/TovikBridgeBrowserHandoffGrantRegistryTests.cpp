#include <gtest/gtest.h>

#include <unordered_set>

#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistry.hpp"
#include "TovikBridge/BrowserSessionBridge/TovikBridgeBrowserHandoffGrantRegistryTesting.hpp"

namespace tovik::bridge {
namespace {

using Lease = TovikBridgeBrowserHandoffGrantRegistry::SessionOperationLease;

TEST(TovikBridgeBrowserSessionOperationLease, LeasesAreOneKeyOnlyWhenSessionAndTokenBothAgree) {
    const platform::UUID session = platform::UUID::random();
    const platform::UUID other = platform::UUID::random();
    const platform::UUID token = platform::UUID::random();
    // The same two ids swapped between the fields are another lease.
    const std::unordered_set<Lease> leases{{session, token}, {session, token}, {session, other},
                                           {other, token},   {token, session}, {session, session}};
    EXPECT_EQ(leases.size(), 5U);
    EXPECT_EQ(leases.count(Lease{session, token}), 1U);
    EXPECT_EQ(leases.count(Lease{token, other}), 0U);
    EXPECT_EQ((Lease{session, token}).hash(), (Lease{session, token}).hash());
}

} // namespace
} // namespace tovik::bridge
