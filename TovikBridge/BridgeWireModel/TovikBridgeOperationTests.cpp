#include <algorithm>
#include <iterator>

#include <gtest/gtest.h>

#include "Platform/Core/Json/Coding.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeOperation.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgePermissionKind.hpp"

namespace tovik::bridge {
namespace {

namespace json = platform::json;
using Op = TovikBridgeOperation;
using Ops = std::set<Op>;

Ops allOperations() {
    const auto cases = platform::allCases<Op>();
    return Ops(cases.begin(), cases.end());
}

Ops removedAt(const TovikBridgeProtocolVersion& version) {
    const Ops all = allOperations();
    const Ops kept = compatible(all, version);
    EXPECT_TRUE(std::includes(all.begin(), all.end(), kept.begin(), kept.end()));
    Ops removed;
    std::set_difference(all.begin(), all.end(), kept.begin(), kept.end(),
                        std::inserter(removed, removed.end()));
    return removed;
}

TEST(TovikBridgeOperation, NamesAreExactAndInDeclarationOrder) {
    const auto cases = platform::allCases<Op>();
    ASSERT_EQ(cases.size(), 124U);
    EXPECT_EQ(cases.front(), Op::literalInsert);
    EXPECT_EQ(cases[49], Op::exactWindowTargetedClick);
    EXPECT_EQ(cases.back(), Op::_appleScriptProbe);
    EXPECT_EQ(platform::rawValue(Op::_appleScriptProbe), "_appleScriptProbe");
    EXPECT_EQ(json::encode(Op::type, json::CoderOptions::bridge()), R"("type")");
    EXPECT_EQ(json::decode<Op>(R"("_appleScriptProbe")", json::CoderOptions::bridge()),
              Op::_appleScriptProbe);
    EXPECT_EQ(json::decode<Op>(R"("listWindows")", json::CoderOptions::bridge()), Op::listWindows);
    for (const char* text :
         {R"("_AppleScriptProbe")", R"("appleScriptProbe")", R"("ListWindows")", R"("")", "7"}) {
        SCOPED_TRACE(text);
        EXPECT_THROW(json::decode<Op>(text, json::CoderOptions::bridge()), json::DecodingError);
    }
    try {
        json::decode<std::vector<Op>>(R"(["click","clickk"])", json::CoderOptions::bridge());
        ADD_FAILURE() << "decoded";
    } catch (const json::DecodingError& error) {
        EXPECT_EQ(error.kind(), json::DecodingError::Kind::dataCorrupted);
        EXPECT_EQ(error.debugDescription(),
                  "Cannot initialize TovikBridgeOperation from invalid String value clickk");
    }
    const auto permissions = platform::allCases<TovikBridgePermissionKind>();
    std::vector<std::string> names;
    for (const auto permission : permissions)
        names.emplace_back(platform::rawValue(permission));
    EXPECT_EQ(names,
              (std::vector<std::string>{"screenRecording", "accessibility", "postEvent", "appleScript"}));
    EXPECT_THROW(json::decode<TovikBridgePermissionKind>(R"("PostEvent")", json::CoderOptions::bridge()),
                 json::DecodingError);
}

TEST(TovikBridgeOperation, VersionGateTable) {
    EXPECT_EQ(compatible(allOperations(), {1, 0}).size(), 70U);
    EXPECT_EQ(removedAt({1, 0}).size(), 54U);
    EXPECT_EQ(removedAt({0, 50}), removedAt({1, 0}));
    EXPECT_EQ(removedAt({-3, 99}), removedAt({1, 0}));
    EXPECT_EQ(removedAt({1, 41}), (Ops{Op::selectText}));
    EXPECT_TRUE(removedAt({1, 42}).empty());
    EXPECT_TRUE(removedAt({1, 43}).empty());
    EXPECT_TRUE(removedAt({2, 0}).empty());
    EXPECT_TRUE(removedAt({3, -1}).empty());

    const Ops at117 = compatible(allOperations(), {1, 17});
    EXPECT_TRUE(at117.contains(Op::exactWindowTargetedClick));
    EXPECT_FALSE(at117.contains(Op::moveWindow));
    EXPECT_FALSE(at117.contains(Op::backgroundCloseWindow));
    const Ops at118 = compatible(allOperations(), {1, 18});
    EXPECT_TRUE(at118.contains(Op::moveWindow));
    EXPECT_TRUE(at118.contains(Op::backgroundCloseWindow));
    // Numeric minors: 1.9 admits what appeared at 1.9 and nothing of 1.11.
    EXPECT_EQ(compatible({Op::invalidateImplicitLatestSnapshot, Op::targetedScroll, Op::listWindows}, {1, 9}),
              (Ops{Op::invalidateImplicitLatestSnapshot, Op::listWindows}));
    EXPECT_EQ(compatible({Op::ownsSnapshot, Op::foregroundModifierClick}, {1, 33}),
              (Ops{Op::foregroundModifierClick}));
    EXPECT_EQ(minimumProtocolVersion(Op::selectText), (TovikBridgeProtocolVersion{1, 42}));
    EXPECT_EQ(minimumProtocolVersion(Op::listWindows), (TovikBridgeProtocolVersion{1, 0}));

    // Nothing is ever added.
    for (const TovikBridgeProtocolVersion version :
         {TovikBridgeProtocolVersion{0, 0}, TovikBridgeProtocolVersion{1, 20},
          TovikBridgeProtocolVersion{2, 0}}) {
        EXPECT_TRUE(compatible({}, version).empty());
        EXPECT_EQ(compatible({Op::click}, version), (Ops{Op::click}));
    }
}

TEST(TovikBridgeOperation, DefaultAllowlists) {
    const Ops& remote = remoteDefaultAllowlist();
    const Ops& embedded = embeddedDefaultAllowlist();
    EXPECT_EQ(remote.size(), 122U);
    EXPECT_EQ(embedded.size(), 112U);
    for (const Op absent : {Op::unhideApplication, Op::_appleScriptProbe}) {
        EXPECT_FALSE(remote.contains(absent));
        EXPECT_FALSE(embedded.contains(absent));
    }
    EXPECT_TRUE(std::includes(remote.begin(), remote.end(), embedded.begin(), embedded.end()));
    for (const Op remoteOnly : {Op::agentExecutionTrace, Op::requestPostEventPermission, Op::daemonStatus,
                                Op::daemonStop, Op::browserStatus, Op::browserConnect, Op::browserDisconnect,
                                Op::browserExecute, Op::browserSessionBootstrap, Op::browserSessionControl}) {
        EXPECT_TRUE(remote.contains(remoteOnly));
        EXPECT_FALSE(embedded.contains(remoteOnly));
    }
    EXPECT_TRUE(embedded.contains(Op::click));
    EXPECT_EQ(&remoteDefaultAllowlist(), &remote);
}

} // namespace
} // namespace tovik::bridge
