// tovik-signer: makes signing keys, certifies team keys and signs executables.
//
//   tovik-signer make-key KEY                      a new key in KEY (0600), its public key in
//                                                  KEY.pub (Base64, for the build configuration)
//   tovik-signer certify ANCHOR-KEY TEAM-KEY TEAM-ID CERTIFICATE
//                                                  the anchor certifies the team key as TEAM-ID
//   tovik-signer sign TEAM-KEY CERTIFICATE IDENTIFIER EXECUTABLE [options]
//       --info KEY=VALUE                           a text entry of the information dictionary
//       --info-file FILE                           the information dictionary (a JSON object);
//                                                  --info entries are added to it
//       --entitlements-file FILE                   the entitlements (a JSON object)
//   tovik-signer dev-setup DIRECTORY               the development set, made once (see
//                                                  cmake/Signing.cmake)
//
// Exit status 0 on success; 64 for a usage error; 1 when the work failed. Messages go to
// standard error; no key is ever printed.

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Linux/CodeSigner.hpp"

namespace {

constexpr int kUsage = 64;
constexpr std::int64_t kMaximumJsonFileBytes = 64 * 1024;

struct UsageError {
    std::string message;
};

platform::json::Value readObject(const std::string& path) {
    auto value = platform::json::parse(platform::stringOf(platform::fs::readFileCapped(path, kMaximumJsonFileBytes)));
    if (value.asObject() == nullptr) throw UsageError{path + " does not hold a JSON object"};
    return value;
}

void sign(const std::vector<std::string>& arguments) {
    if (arguments.size() < 5) throw UsageError{"sign needs TEAM-KEY CERTIFICATE IDENTIFIER EXECUTABLE"};
    platform::json::Value info = platform::json::Value::object();
    std::vector<std::pair<std::string, std::string>> entries;
    std::optional<platform::json::Value> entitlements;
    for (std::size_t i = 5; i < arguments.size(); i += 2) {
        if (i + 1 >= arguments.size()) throw UsageError{arguments[i] + " needs a value"};
        const std::string& option = arguments[i];
        const std::string& value = arguments[i + 1];
        if (option == "--info") {
            const auto equals = value.find('=');
            if (equals == std::string::npos || equals == 0) throw UsageError{"--info takes KEY=VALUE"};
            entries.emplace_back(value.substr(0, equals), value.substr(equals + 1));
        } else if (option == "--info-file") {
            info = readObject(value);
        } else if (option == "--entitlements-file") {
            entitlements = readObject(value);
        } else {
            throw UsageError{"unknown option " + option};
        }
    }
    for (auto& [key, text] : entries) info.set(key, platform::json::Value(text));
    platform::linux_::signer::signExecutable(arguments[4], platform::linux_::signer::readKey(arguments[1]),
        platform::linux_::signer::readCertificate(arguments[2]), arguments[3], std::move(info), std::move(entitlements));
}

void run(const std::vector<std::string>& arguments) {
    namespace signer = platform::linux_::signer;
    const std::string command = arguments.empty() ? std::string() : arguments[0];
    if (command == "make-key" && arguments.size() == 2) {
        signer::makeKey(arguments[1]);
    } else if (command == "certify" && arguments.size() == 5) {
        signer::certify(arguments[1], arguments[2], arguments[3], arguments[4]);
    } else if (command == "sign") {
        sign(arguments);
    } else if (command == "dev-setup" && arguments.size() == 2) {
        signer::prepareDevelopmentSigning(arguments[1]);
    } else {
        throw UsageError{"usage: tovik-signer make-key | certify | sign | dev-setup (see the source)"};
    }
}

} // namespace

int main(int argc, char** argv) {
    try {
        run(std::vector<std::string>(argv + 1, argv + argc));
        return 0;
    } catch (const UsageError& error) {
        std::fprintf(stderr, "tovik-signer: %s\n", error.message.c_str());
        return kUsage;
    } catch (const platform::Error& error) {
        std::fprintf(stderr, "tovik-signer: %s\n", error.localizedDescription().c_str());
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tovik-signer: %s\n", error.what());
    }
    return 1;
}
