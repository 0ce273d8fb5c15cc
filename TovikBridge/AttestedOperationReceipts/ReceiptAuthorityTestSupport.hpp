#pragma once

// Authorities over temporary archives, peers of real processes and a file system that reports
// finished cleanup, for the receipt authority's tests. Nothing here is used outside tests.

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Files/Path.hpp"
#include "Platform/Core/Text/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Testing/ForkedChild.hpp"
#include "Platform/Testing/TempDir.hpp"
#include "TovikAutomationKit/AutomationVocabulary/SystemIdentityResolver.hpp"
#include "TovikBridge/AttestedOperationReceipts/TovikBridgeOperationReceiptAuthority.hpp"

namespace tovik::bridge::testing {

using Authority = TovikBridgeOperationReceiptAuthority;

inline const std::string kSocketPath = "/tmp/zef-tests/bridge.sock";

inline std::set<std::string> namesIn(const std::string& path) {
    std::set<std::string> names;
    if (DIR* directory = ::opendir(path.c_str())) {
        while (const dirent* entry = ::readdir(directory)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.insert(name);
        }
        ::closedir(directory);
    }
    return names;
}

inline std::string lower(const platform::UUID& id) { return platform::text::lowercased(id.uuidString()); }

inline std::int32_t ownProcess() { return static_cast<std::int32_t>(::getpid()); }

// A live peer of the process `pid` whose token is told apart by `tokenSeed`, with its real start
// identity, so the dead-client sweep sees it alive exactly as long as the process runs.
inline TovikBridgePeer peerOf(std::int32_t pid, std::uint8_t tokenSeed = 1,
                              const std::string& codeSignatureHash = std::string(40, 'a')) {
    TovikBridgePeerAuditIdentity audit;
    audit.token.fill(tokenSeed);
    audit.processIdentifier = pid;
    audit.processIdentifierVersion = 7;
    audit.effectiveUserIdentifier = static_cast<std::uint32_t>(::geteuid());
    const auto start = automation::SystemIdentityResolver::processStartIdentity(pid).value_or(1);
    const TovikBridgeLivePeerIdentity live(audit, start, codeSignatureHash);
    return TovikBridgePeer(pid, audit.processIdentifierVersion, start, codeSignatureHash,
                           audit.effectiveUserIdentifier, "com.example.agent", "TEAM123456", live);
}

// A process that stays alive until it is released or killed.
inline std::unique_ptr<platform::testing::ForkedChild> liveChild() {
    auto child = std::make_unique<platform::testing::ForkedChild>([](platform::testing::ChildChannel& channel) {
        channel.send('r');
        (void)channel.receive();
    });
    EXPECT_EQ(child->receive(), 'r');
    return child;
}

// Processes that stay alive for the test. Each later child inherits the pipes of the earlier
// ones, so they are told to end rather than left to notice a closed pipe.
struct LiveChildren {
    std::vector<std::unique_ptr<platform::testing::ForkedChild>> all;

    platform::testing::ForkedChild& add() { return *all.emplace_back(liveChild()); }
    ~LiveChildren() {
        for (const auto& child : all) child->send('q');
    }
};

inline TovikBridgeNegotiatedSessionCapabilities capabilities(bool setValueVerification = false) {
    TovikBridgeNegotiatedSessionCapabilities value;
    value.protocolVersion = TovikBridgeProtocolVersion{1, 29};
    value.setValueVerification = setValueVerification;
    return value;
}

// The live file system, counting the directories it has removed.
struct ObservedFileSystem {
    std::shared_ptr<std::atomic<std::int64_t>> removals = std::make_shared<std::atomic<std::int64_t>>(0);
    std::shared_ptr<platform::Latch> firstRemoval = std::make_shared<platform::Latch>(1);

    TovikBridgeOperationReceiptArchiveFileSystem fileSystem() const {
        auto live = TovikBridgeOperationReceiptArchiveFileSystem::live();
        auto removed = removals;
        auto first = firstRemoval;
        auto remove = live.removeItem;
        live.removeItem = [remove, removed, first](const std::string& path) {
            remove(path);
            if (removed->fetch_add(1) == 0) first->countDown();
        };
        return live;
    }
};

// Installs the real process seam and code identity, which the authority reads for itself and
// for its clients.
class AuthorityTest : public ::testing::Test {
protected:
    std::shared_ptr<Authority> make(std::int64_t maximumClaimCount = 16384, std::int64_t maximumSessionCount = 64,
                                    std::int64_t perPeer = 4, std::int64_t retained = 16,
                                    Authority::SessionAttestationWriter writer = Authority::defaultSessionAttestationWriter()) {
        return std::make_shared<Authority>(kSocketPath, maximumClaimCount, maximumSessionCount, perPeer, retained,
                                           files.fileSystem(), std::move(writer), temp.path());
    }

    std::string socketDirectory() const {
        return platform::fs::join(platform::fs::join(temp.path(), "TovikOperationReceipts"),
                                  TovikBridgeOperationReceiptCoding::sha256(platform::bytesOf(kSocketPath)));
    }

    platform::ScopedBackends backends{platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>()}};
    platform::testing::TempDir temp;
    ObservedFileSystem files;
};

} // namespace tovik::bridge::testing
