#include "ZefDesktopClient/Client/Client.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "ZefDesktopClient/Client/ClientError.hpp"
#include "ZefDesktopClient/Client/Failure.hpp"
#include "ZefSigning/Signing/SigningIdentity.hpp"
#include "ZefSigning/Signing/SigningIdentityTesting.hpp"

namespace zef::client {
namespace {

using Arguments = std::vector<std::string>;
using tovik::bridge::TovikBridgeErrorCode;
using tovik::bridge::TovikBridgeErrorEnvelope;

constexpr const char* kUsage =
    "Usage: zef-desktop-client <socket> apps | windows <pid> | menus < JSON | inspect <pid> <window> "
    "<absolute-output-path> [accessibility|pixels] | action < JSON";

// A run against a scripted own signature and a scripted host: records whether the signature
// was read, what the connection was made with, and which command function was called with
// which arguments.
struct ScriptedRun {
    std::shared_ptr<signing::testing::ScriptedSelf> signature =
        std::make_shared<signing::testing::ScriptedSelf>();
    platform::ScopedBackends installed{platform::Backends{.codeSigning = signature}};
    std::vector<Client::Connection> connections;
    std::optional<TovikBridgeErrorEnvelope> unreachable;
    std::string called;

    Client::Services services() {
        Client::Services services;
        services.connect = [this](const Client::Connection& connection) {
            connections.push_back(connection);
            if (unreachable)
                throw *unreachable;
            Client::Session session;
            session.client = std::make_shared<tovik::bridge::TovikBridgeClient>(
                connection.socketPath, connection.maxResponseBytes, connection.requestTimeoutSec,
                platform::json::CoderOptions::bridge(), platform::json::CoderOptions::bridge(), std::nullopt,
                connection.operationClientInstanceID, connection.trustedHostTeamIDs);
            session.handshake.negotiatedVersion = {1, 40};
            return session;
        };
        const auto record = [this](std::string text) {
            called = std::move(text);
            return "{\"called\":\"" + called + "\"}";
        };
        const auto version = [](const Client::Handshake& handshake) {
            return std::to_string(handshake.negotiatedVersion.major) + "." +
                   std::to_string(handshake.negotiatedVersion.minor);
        };
        services.commands.action = [=](Client::BridgeClient&) { return record("action"); };
        services.commands.clipboard = [=](Client::BridgeClient&) { return record("clipboard"); };
        services.commands.menus = [=](Client::BridgeClient&) { return record("menus"); };
        services.commands.management = [=](Client::BridgeClient&, const Client::Handshake& handshake) {
            return record("management " + version(handshake));
        };
        services.commands.launch = [=](Client::BridgeClient&, const Client::Handshake& handshake,
                                       bool opensItem) {
            return record(std::string(opensItem ? "launch opening " : "launch ") + version(handshake));
        };
        services.commands.apps = [=](Client::BridgeClient&) { return record("apps"); };
        services.commands.windows = [=](Client::BridgeClient&, std::int32_t pid) {
            return record("windows " + std::to_string(pid));
        };
        services.commands.inspect = [=](Client::BridgeClient&, std::int32_t pid, std::uint32_t window,
                                        const std::string& path, InspectionMode mode) {
            return record("inspect " + std::to_string(pid) + " " + std::to_string(window) + " " + path + " " +
                          std::string(platform::rawValue(mode)));
        };
        return services;
    }

    // What the run ended with: the called command, or the thrown error's message.
    std::string execute(const Arguments& arguments) {
        called.clear();
        try {
            (void)Client::execute(arguments, services());
            return called;
        } catch (const platform::Error& error) {
            return "error: " + error.localizedDescription();
        }
    }
};

TEST(Client, AMalformedCommandLineIsAUsageErrorBeforeTheSignatureOrTheHost) {
    const Arguments cases[] = {
        {},
        {"/s"},
        {"/s", "apps", "extra"},
        {"/s", "Apps"},
        {"/s", "windows"},
        {"/s", "windows", "1", "2"},
        {"/s", "inspect", "1", "2"},
        {"/s", "inspect", "1", "2", "/p", "pixels", "more"},
        {"/s", "action", "x"},
        {"/s", "management", "x"},
        {"/s", "launch", "x"},
        {"/s", "open", "x"},
        {"/s", "clipboard", "x"},
        {"/s", "menus", "x"},
        {"/s", "app"},
        {"/s", ""},
        {"apps"},
    };
    for (const Arguments& arguments : cases) {
        ScriptedRun run;
        EXPECT_EQ(run.execute(arguments), std::string("error: ") + kUsage)
            << ::testing::PrintToString(arguments);
        EXPECT_EQ(run.signature->selfReads, 0);
        EXPECT_TRUE(run.connections.empty());
    }
}

TEST(Client, EachCommandWordReachesItsCommandWithTheHandshakeWhereItNeedsIt) {
    struct Case {
        Arguments arguments;
        const char* called;
    };
    const Case cases[] = {
        {{"/s", "apps"}, "apps"},
        {{"/s", "windows", "42"}, "windows 42"},
        {{"/s", "windows", "+42"}, "windows 42"},
        {{"/s", "windows", "2147483647"}, "windows 2147483647"},
        {{"/s", "action"}, "action"},
        {{"/s", "clipboard"}, "clipboard"},
        {{"/s", "menus"}, "menus"},
        {{"/s", "management"}, "management 1.40"},
        {{"/s", "launch"}, "launch 1.40"},
        {{"/s", "open"}, "launch opening 1.40"},
        {{"/s", "inspect", "7", "9", "/tmp/shot.png"}, "inspect 7 9 /tmp/shot.png accessibility"},
        {{"/s", "inspect", "+7", "+9", "/x", "pixels"}, "inspect 7 9 /x pixels"},
        {{"/s", "inspect", "7", "4294967295", "/x", "accessibility"},
         "inspect 7 4294967295 /x accessibility"},
    };
    for (const Case& c : cases) {
        ScriptedRun run;
        EXPECT_EQ(run.execute(c.arguments), c.called) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(run.connections.size(), 1u);
    }
}

TEST(Client, MalformedValuesAreUsageErrorsOnlyAfterTheHandshake) {
    const Arguments cases[] = {
        {"/s", "windows", "0"},
        {"/s", "windows", "-1"},
        {"/s", "windows", "abc"},
        {"/s", "windows", ""},
        {"/s", "windows", "2147483648"},
        {"/s", "inspect", "0", "9", "/x"},
        {"/s", "inspect", "7", "0", "/x"},
        {"/s", "inspect", "7", "4294967296", "/x"},
        {"/s", "inspect", "7", "-0", "/x"},
        {"/s", "inspect", "7", "9", "relative/x"},
        {"/s", "inspect", "7", "9", ""},
        {"/s", "inspect", "7", "9", "/x", "Pixels"},
        {"/s", "inspect", "7", "9", "/x", ""},
    };
    for (const Arguments& arguments : cases) {
        ScriptedRun run;
        EXPECT_EQ(run.execute(arguments), std::string("error: ") + kUsage)
            << ::testing::PrintToString(arguments);
        EXPECT_EQ(run.connections.size(), 1u);

        ScriptedRun unreachable;
        unreachable.unreachable =
            TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy, "Bridge host unreachable");
        EXPECT_EQ(unreachable.execute(arguments), "error: Bridge host unreachable");
    }
}

TEST(Client, ProcessIDsAreDecimalWithinThePositiveSigned32BitRange) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> pid;
    };
    const Case cases[] = {
        {"42", 42},
        {"+42", 42},
        {"1", 1},
        {"2147483647", 2147483647},
        {"007", 7},
        {"0", {}},
        {"+0", {}},
        {"-1", {}},
        {"-0", {}},
        {"2147483648", {}},
        {"", {}},
        {"+", {}},
        {" 42", {}},
        {"42 ", {}},
        {"4x", {}},
        {"++4", {}},
        {"+-4", {}},
        {"0x10", {}},
        {"99999999999999999999", {}},
    };
    for (const Case& c : cases) {
        std::optional<std::int32_t> parsed;
        try {
            parsed = Client::processID(c.text);
        } catch (const ClientError& error) {
            EXPECT_EQ(error.kind(), ClientError::Kind::usage);
        }
        EXPECT_EQ(parsed, c.pid) << "'" << c.text << "'";
    }
}

TEST(Client, TheBridgeClientTrustsOnlyTheOwnTeamAndTheHandshakeNamesTheOwnProgram) {
    ScriptedRun run;
    run.signature->signingInformation = signing::testing::information(
        platform::Value::string("app.tovik.zef-desktop-client"), platform::Value::string("TEAMB12345"));
    ASSERT_EQ(run.execute({"relative/socket path", "apps"}), "apps");
    ASSERT_EQ(run.execute({"relative/socket path", "menus"}), "menus");
    ASSERT_EQ(run.connections.size(), 2u);

    const Client::Connection& connection = run.connections[0];
    EXPECT_EQ(connection.socketPath, "relative/socket path");
    EXPECT_EQ(connection.maxResponseBytes, 48 * 1024 * 1024);
    EXPECT_EQ(connection.requestTimeoutSec, 25);
    EXPECT_EQ(connection.trustedHostTeamIDs, std::set<std::string>{"TEAMB12345"});
    EXPECT_EQ(connection.client.bundleIdentifier, "app.tovik.zef-desktop-client");
    EXPECT_EQ(connection.client.teamIdentifier, "TEAMB12345");
    EXPECT_EQ(connection.client.processIdentifier, static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(connection.client.hostname, std::nullopt);
    EXPECT_EQ(connection.requestedHost, tovik::bridge::TovikBridgeHostKind::gui);
    EXPECT_EQ(connection.protocolVersion, (tovik::bridge::TovikBridgeProtocolVersion{1, 43}));
    EXPECT_EQ(connection.overallTimeoutSec, 5);
    // Every run is a client instance of its own.
    EXPECT_NE(connection.operationClientInstanceID, run.connections[1].operationClientInstanceID);
}

TEST(Client, AnUnsignedProgramStopsBeforeAnyConnection) {
    ScriptedRun run;
    run.signature->signingInformation =
        signing::testing::information(platform::Value::string("app.x"), std::nullopt);
    EXPECT_EQ(run.execute({"/s", "apps"}), "error: Native desktop tools require Zef and its bundled client "
                                           "to be signed with an Apple Development "
                                           "or Developer ID identity.");
    EXPECT_TRUE(run.connections.empty());
}

// The bytes written to `fd` (a pipe's reading end after the run).
std::string drain(platform::fs::UniqueFd& reading) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const auto n = ::read(reading.get(), buffer, sizeof buffer);
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

struct Output {
    platform::fs::UniqueFd reading;
    platform::fs::UniqueFd writing;
    Output() {
        int ends[2];
        if (::pipe(ends) != 0)
            throw platform::PosixError::fromErrno("pipe");
        reading = platform::fs::UniqueFd(ends[0]);
        writing = platform::fs::UniqueFd(ends[1]);
    }
    std::string finish() {
        writing = platform::fs::UniqueFd();
        return drain(reading);
    }
};

TEST(Client, ARunPrintsExactlyOneDocumentAndOneNewlineWithTheStatusOfTheCommand) {
    ScriptedRun run;
    Output success;
    EXPECT_EQ(Client::run({"/s", "apps"}, success.writing.get(), run.services()), 0);
    EXPECT_EQ(success.finish(), "{\"called\":\"apps\"}\n");

    Output usage;
    EXPECT_EQ(Client::run({"/s"}, usage.writing.get(), run.services()), 1);
    EXPECT_EQ(usage.finish(), failureDocument(std::make_exception_ptr(ClientError::usage())) + "\n");

    run.unreachable = TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, "Handshake timed out");
    Output refused;
    EXPECT_EQ(Client::run({"/s", "apps"}, refused.writing.get(), run.services()), 1);
    EXPECT_EQ(refused.finish(),
              "{\"success\":false,\"error\":{\"code\":\"timeout\",\"message\":\"Handshake timed out\"}}\n");
}

TEST(Client, AReplyThatCannotBeWrittenEndsWithStatusOne) {
    ScriptedRun run;
    const platform::fs::UniqueFd readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(readOnly.valid());
    EXPECT_EQ(Client::run({"/s", "apps"}, readOnly.get(), run.services()), 1);
}

} // namespace
} // namespace zef::client
