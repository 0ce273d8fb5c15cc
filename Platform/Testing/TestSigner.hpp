#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Json/Value.hpp"
#include "Platform/Linux/CodeManifest.hpp"
#include "Platform/Testing/TempDir.hpp"

namespace platform::testing {

// Throwaway signing keys for tests: an anchor and one team certified by it, as key files in a
// private temporary directory of their own (removed with the last copy of the signer). Signs
// copies of any executable the way the build signs its own.
class TestSigner {
public:
    // A fresh anchor and a team `teamIdentifier` (random when empty).
    explicit TestSigner(std::string teamIdentifier = {});
    // Another team certified by the same anchor.
    TestSigner otherTeam(std::string teamIdentifier = {}) const;
    // The same team and key, certified by another (fresh) anchor.
    TestSigner withOtherAnchor() const;

    Bytes anchorPublicKey() const;
    const std::string& teamIdentifier() const { return certificate_.teamIdentifier; }
    // The key and certificate files.
    std::string anchorKeyPath() const;
    std::string teamKeyPath() const;
    std::string certificatePath() const;
    const linux_::TeamCertificate& certificate() const { return certificate_; }

    // Signs the executable at `path` in place (its manifest is written beside it).
    linux_::CodeManifest sign(const std::string& path, const std::string& identifier,
        json::Value info = json::Value::object(), std::optional<json::Value> entitlements = std::nullopt) const;
    // Copies `executable` to `directory`/`name` (mode 0755) and signs the copy; returns its path.
    std::string signedCopy(const std::string& executable, const std::string& directory, const std::string& name,
        const std::string& identifier, json::Value info = json::Value::object()) const;

private:
    // Keys in `keys`: the anchor key copied from `anchorFrom` (or a new one), the team key
    // copied from `teamFrom` (or a new one), certified as `teamIdentifier`.
    TestSigner(const TestSigner* anchorFrom, const TestSigner* teamFrom, std::string teamIdentifier);
    std::shared_ptr<TempDir> keys_;
    linux_::TeamCertificate certificate_;
};

// Copies the file `from` to `to` with `mode`.
void copyFile(const std::string& from, const std::string& to, std::uint32_t mode);

// The second development team of this user (made by the first configure beside the build's own
// team, see cmake/Signing.cmake): its key and certificate files. Nothing when the build was
// configured without development signing.
struct DevelopmentTestTeam {
    std::string keyPath;
    std::string certificatePath;
};
std::optional<DevelopmentTestTeam> developmentTestTeam();

} // namespace platform::testing
