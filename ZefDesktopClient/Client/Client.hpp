#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "Platform/Core/UUID.hpp"
#include "TovikBridge/BridgeClientConnection/TovikBridgeClient.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeClientIdentity.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHandshakeResponse.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeHostKind.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeProtocolVersion.hpp"
#include "ZefDesktopClient/Client/InspectionMode.hpp"

namespace zef::client {

// The spine of zef-desktop-client: one run checks the shape of its command line, reads its own
// signing identity, makes one bridge client that trusts only its own team, negotiates with the
// host, performs one command and prints one document.
class Client {
public:
    // How the run reaches the host: the bridge client's settings and the handshake's arguments.
    struct Connection {
        std::string socketPath;
        std::int64_t maxResponseBytes = 0;
        double requestTimeoutSec = 0;
        platform::UUID operationClientInstanceID;
        std::set<std::string> trustedHostTeamIDs;
        tovik::bridge::TovikBridgeClientIdentity client;
        tovik::bridge::TovikBridgeHostKind requestedHost = tovik::bridge::TovikBridgeHostKind::gui;
        tovik::bridge::TovikBridgeProtocolVersion protocolVersion;
        double overallTimeoutSec = 0;
    };
    // A negotiated bridge client and the host's handshake answer, kept for the whole run.
    struct Session {
        std::shared_ptr<tovik::bridge::TovikBridgeClient> client;
        tovik::bridge::TovikBridgeHandshakeResponse handshake;
    };
    using BridgeClient = tovik::bridge::TovikBridgeClient;
    using Handshake = tovik::bridge::TovikBridgeHandshakeResponse;

    // What a command that reads its request from standard input made of it before the host is
    // reached: the whole reply when the request alone decides it, else the rest of the run.
    struct Prepared {
        std::optional<std::string> reply;
        std::function<std::string(BridgeClient&, const Handshake&)> withHost;
    };

    // The command functions, each returning its complete reply document or throwing. Those that
    // read standard input read and check it from `fd` first, before the host is connected.
    struct Commands {
        std::function<Prepared(std::int32_t fd)> action;
        std::function<Prepared(std::int32_t fd)> clipboard;
        std::function<Prepared(std::int32_t fd)> menus;
        std::function<Prepared(std::int32_t fd)> management;
        std::function<Prepared(std::int32_t fd, bool opensItem)> launch;
        std::function<std::string(BridgeClient&)> apps;
        std::function<std::string(BridgeClient&, std::int32_t pid)> windows;
        std::function<std::string(BridgeClient&, std::int32_t pid, std::uint32_t window, const std::string& path,
                                  InspectionMode mode)>
            inspect;
    };
    // What a run depends on beyond its arguments: connecting and negotiating, the commands, and
    // where a request is read from.
    struct Services {
        std::function<Session(const Connection&)> connect;
        Commands commands;
        std::int32_t standardInput = STDIN_FILENO;

        // The real bridge and the commands of this program.
        static Services standard();
    };

    // Performs one command and returns its reply document; throws on every failure. The shape
    // of the command line is checked before anything else, so a malformed one never reads the
    // signature or reaches the host; argument values, and a request read from standard input,
    // are checked next, so that a mistake is named before connecting and a client left waiting
    // for its input holds no session of the host.
    static std::string execute(const std::vector<std::string>& arguments,
                               const Services& services = Services::standard());

    // Negotiates with the host through `client` with the handshake arguments of `connection`; a
    // host that speaks only an older protocol is reached at the version it answers with.
    static Session negotiate(std::shared_ptr<BridgeClient> client, const Connection& connection);

    // The listings of the `apps` and `windows <pid>` commands, each returning its reply document.
    static std::string apps(BridgeClient& client);
    static std::string windows(BridgeClient& client, std::int32_t pid);

    // The `inspect` command: one observation of exactly that window of that process, proven by
    // the host's signed target and the digest of its pixels before the screenshot is at `path`
    // (absolute and resolved, `inspectOutputPath`): the host's file there when it holds exactly
    // those pixels, else the client writes them; returns the reply document. Errors of the bridge
    // call pass unchanged.
    static std::string inspect(BridgeClient& client, std::int32_t pid, std::uint32_t window, const std::string& path,
                               InspectionMode mode);
    // What `inspect` makes of the observation the host returned: the target and the pixels
    // proven, the screenshot written, the reply document returned.
    static std::string inspectionReply(
        const tovik::automation::UIAutomationActionResult<tovik::automation::DesktopObservationResult>& observed,
        std::int32_t pid, std::uint32_t window, const std::string& path, InspectionMode mode);
    // The observation `inspect` asks the host for.
    static tovik::automation::DesktopObservationRequest inspectionRequest(std::int32_t pid, std::uint32_t window,
                                                                          const std::string& path, InspectionMode mode);

    // A process id argument: optional sign, ASCII digits only, 1 to 2^31 - 1; otherwise
    // ClientError::usage.
    static std::int32_t processID(std::string_view text);

    // Executes, writes the reply or the failure document followed by one newline to `fd`, and
    // returns the exit status: 0 when a reply was returned and written, else 1.
    static std::int32_t run(const std::vector<std::string>& arguments, std::int32_t fd,
                            const Services& services = Services::standard());

    // The program: runs with the process's arguments and ends the process with the status,
    // without running static destructors.
    [[noreturn]] static void main(int argc, char** argv);
};

} // namespace zef::client
