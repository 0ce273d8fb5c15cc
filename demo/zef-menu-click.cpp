// A client program of the end-to-end suite only, in neither deliverable: zef-desktop-client, built
// and signed as it is, except that its `menus` command presses one application menu item instead
// of listing the menus. The client has no command that clicks a menu item; this program sends
// the click through the client's own bridge client, handshake and host trust.
//
//   zef-menu-click <socket> menus
//
// Standard input holds {"pid": <pid>, "path": "<A > B > C>"} or {"pid": <pid>, "name": "<title>"}.
// The click is pinned to the generation the host lists for that pid. Prints
// {"outcome": <the click's outcome>, "receipt": <the host's signed receipt of it>} or the
// client's failure document.

#include <csignal>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "Platform/Core/Crypto/SoleUse.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Text.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Linux/CodeSigningBackend.hpp"
#include "Platform/Linux/MappedCodeHash.hpp"
#include "Platform/Linux/ProcessBackend.hpp"
#include "Platform/Linux/SystemBackend.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "ZefDesktopClient/Client/Client.hpp"
#include "ZefDesktopClient/Client/StandardInput.hpp"

namespace {

using zef::client::Client;

std::string menuClickReply(Client::BridgeClient& client) {
    const auto input = zef::client::readStandardInput(64 * 1024);
    if (!input)
        throw tovik::TovikError::invalidInput("The menu click request is too large.");
    const platform::json::Value request = platform::json::parse(platform::stringOf(*input));
    const platform::json::Value* pidValue = request.find("pid");
    // The parser keeps a positive number as unsigned.
    const auto* pid = pidValue != nullptr ? pidValue->asUnsignedInteger() : nullptr;
    const auto* path = request.find("path") != nullptr ? request.find("path")->asString() : nullptr;
    const auto* name = request.find("name") != nullptr ? request.find("name")->asString() : nullptr;
    if (pid == nullptr || *pid == 0 || (path == nullptr) == (name == nullptr))
        throw tovik::TovikError::invalidInput("A menu click request names a pid and either a path or a name.");
    const std::string application = "PID:" + std::to_string(*pid);
    const auto result = path != nullptr ? client.clickMenuItemResult(application, *path)
                                        : client.clickMenuItemByNameResult(application, *name);
    const auto receipt = client.lastOperationReceipt();
    if (!result.outcome || !receipt)
        throw tovik::TovikError::commandFailed("The menu click came back without its outcome or receipt.");
    const auto options = platform::json::CoderOptions::plain();
    return R"({"outcome":)" + platform::json::encode(*result.outcome, options) + R"(,"receipt":)" +
           platform::json::encode(*receipt, options) + "}";
}

} // namespace

int main(int argc, char** argv) {
    // The client's own facilities, as zef-desktop-client installs them.
    ::signal(SIGPIPE, SIG_IGN);
    platform::crypto::setUpForSoleUse();
    platform::installBackends(platform::Backends{
        .process = std::make_shared<platform::linux_::ProcessBackend>(),
        .system = std::make_shared<platform::linux_::SystemBackend>(),
        .codeSigning = std::make_shared<platform::linux_::CodeSigningBackend>(
            platform::linux_::configuredAnchorKeys(), platform::WallClock::system(),
            platform::linux_::CodeSigningBackend::FileHasher([](std::int32_t fd, const std::string& path) {
                return platform::linux_::codeHashOfMappedFile(fd, path);
            })),
    });
    Client::Services services = Client::Services::standard();
    services.commands.menus = menuClickReply;
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index)
        arguments.emplace_back(argv[index]);
    std::_Exit(Client::run(arguments, STDOUT_FILENO, services));
}
