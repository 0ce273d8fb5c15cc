/*
 * Drives the client's entry points (execute, run and processID) with injected services, so that
 * parsing, messages, order and output are checked without a real host. ScriptedRun replaces the
 * connection and every command by recorders. RequestRun keeps the standard commands, feeds them a
 * request through a pipe and stops each run at the connection. Both install a scripted signature,
 * and its read count together with the recorded connections shows how far a run got before it
 * ended. Messages are compared whole, so a change of wording in the client has to be made here
 * too.
 */
#include "ZefDesktopClient/Client/Client.hpp"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Core/Error.hpp"
#include "Platform/Core/Files/UniqueFd.hpp"
#include "Platform/Desktop/Backends.hpp"
#include "Platform/Testing/JsonTesting.hpp"
#include "Platform/Testing/ListeningSocket.hpp"
#include "Platform/Testing/TempDir.hpp"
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

// Expected when the number of arguments does not fit a known command, or when there is no command
// word at all. Written out here, not taken from ClientError, so that the text itself is under
// test.
constexpr const char* kUsage =
    "Usage: zef-desktop-client <socket> apps | windows <pid> | menus < JSON | inspect <pid> <window> "
    "<absolute-output-path> [accessibility|pixels] | action < JSON";

// A run against a scripted own signature and a scripted host: records whether the signature
// was read, what the connection was made with, and which command function was called with
// which arguments.
struct ScriptedRun {
    // Shared with the installed backend, so a test can still change what the signature says after
    // construction and read `selfReads` after the run.
    std::shared_ptr<signing::testing::ScriptedSelf> signature =
        std::make_shared<signing::testing::ScriptedSelf>();
    // Has to stay below `signature`: members are initialised in the order of their declaration,
    // and this one copies that pointer.
    platform::ScopedBackends installed{platform::Backends{.codeSigning = signature}};
    std::vector<Client::Connection> connections;
    // When set, the connection throws it. It is looked at before `unreachablePosix`, so it wins if
    // a test sets both.
    std::optional<TovikBridgeErrorEnvelope> unreachable;
    std::optional<platform::PosixError> unreachablePosix;
    std::string called;

    // The functions hold `this`, so the services must not outlive the run, nor be used after it is
    // moved. In return they read the members when called: a failure set after services() was built
    // still takes effect.
    Client::Services services() {
        Client::Services services;
        services.connect = [this](const Client::Connection& connection) {
            // Recorded before either throw, so that an attempt that fails counts as a connection
            // too. The tests that expect an empty list therefore prove that none was even tried.
            connections.push_back(connection);
            if (unreachable)
                throw *unreachable;
            if (unreachablePosix)
                throw *unreachablePosix;
            Client::Session session;
            // Built from the connection's own values, but the recorders below take it without
            // using it, so no request goes to the socket path.
            session.client = std::make_shared<tovik::bridge::TovikBridgeClient>(
                connection.socketPath, connection.maxResponseBytes, connection.requestTimeoutSec,
                platform::json::CoderOptions::bridge(), platform::json::CoderOptions::bridge(), std::nullopt,
                connection.operationClientInstanceID, connection.trustedHostTeamIDs);
            // Differs from the 1.44 that the client asks for, so "menus 1.40" in an expectation
            // proves that the command got the handshake's version and not the requested one.
            session.handshake.negotiatedVersion = {1, 40};
            return session;
        };
        // Keeps the text for execute() and returns it as the reply that run() prints: "apps"
        // becomes {"called":"apps"}. The text is not escaped, so it must hold no quote or
        // backslash where the reply is to be parsed.
        const auto record = [this](std::string text) {
            called = std::move(text);
            return "{\"called\":\"" + called + "\"}";
        };
        const auto version = [](const Client::Handshake& handshake) {
            return std::to_string(handshake.negotiatedVersion.major) + "." +
                   std::to_string(handshake.negotiatedVersion.minor);
        };
        // A command that reads its request: the request read first, the host afterwards.
        const auto reading = [=](std::string name) {
            // The descriptor is ignored, so these commands need no standard input. Only the step
            // for the host is handed back: `called` is set when the client runs that step with the
            // session's handshake, not when the request is prepared.
            return [=](std::int32_t) {
                return Client::Prepared{std::nullopt, [=](Client::BridgeClient&, const Client::Handshake& handshake) {
                                            return record(name + version(handshake));
                                        }};
            };
        };
        services.commands.action = reading("action ");
        services.commands.clipboard = reading("clipboard ");
        services.commands.menus = reading("menus ");
        services.commands.management = reading("management ");
        // The words launch and open share this service and differ by the flag alone: open arrives
        // as "launch opening 1.40", launch as "launch 1.40".
        services.commands.launch = [=](std::int32_t fd, bool opensItem) {
            return reading(opensItem ? "launch opening " : "launch ")(fd);
        };
        services.commands.apps = [=](Client::BridgeClient&) { return record("apps"); };
        services.commands.windows = [=](Client::BridgeClient&, std::int32_t pid) {
            return record("windows " + std::to_string(pid));
        };
        // Writes down the values as the client passes them on, after parsing: "+7" shows up as 7,
        // the path in its tidied form, and a mode left out as accessibility.
        services.commands.inspect = [=](Client::BridgeClient&, std::int32_t pid, std::uint32_t window,
                                        const std::string& path, InspectionMode mode) {
            return record("inspect " + std::to_string(pid) + " " + std::to_string(window) + " " + path + " " +
                          std::string(platform::rawValue(mode)));
        };
        return services;
    }

    // What the run ended with: the called command, or the thrown error's message.
    std::string execute(const Arguments& arguments) {
        // One run may execute several command lines. Without this, one that ends before its
        // command would seem to have called the previous one.
        called.clear();
        try {
            (void)Client::execute(arguments, services());
            // The reply is dropped in favour of the recorded text, so a run that returns without
            // reaching a command yields an empty string and fails the comparison.
            return called;
        } catch (const platform::Error& error) {
            // The prefix keeps a message apart from a command's text. Other exception types are
            // not caught here and fail the test.
            return "error: " + error.localizedDescription();
        }
    }
};

TEST(Client, AMalformedCommandLineIsAUsageErrorBeforeTheSignatureOrTheHost) {
    const auto unknown = [](const std::string& word) {
        return "The command \"" + word +
               "\" is not one of the client's: give apps, windows, inspect, action, clipboard, menus, management, "
               "launch or open, written exactly so.";
    };
    // A known word with the wrong number of arguments gives the usage text, while an unknown word
    // is named even with an argument after it ("manage x"). The lone "apps" stands where the
    // socket path belongs, so no command word is left and usage is the answer.
    const std::pair<Arguments, std::string> cases[] = {
        {{}, kUsage},
        {{"/s"}, kUsage},
        {{"/s", "apps", "extra"}, kUsage},
        {{"/s", "windows"}, kUsage},
        {{"/s", "windows", "1", "2"}, kUsage},
        {{"/s", "inspect", "1", "2"}, kUsage},
        {{"/s", "inspect", "1", "2", "/p", "pixels", "more"}, kUsage},
        {{"/s", "action", "x"}, kUsage},
        {{"/s", "management", "x"}, kUsage},
        {{"/s", "launch", "x"}, kUsage},
        {{"/s", "open", "x"}, kUsage},
        {{"/s", "clipboard", "x"}, kUsage},
        {{"/s", "menus", "x"}, kUsage},
        // A word that is no command is named, whatever follows it; words are compared exactly.
        {{"/s", "Apps"}, unknown("Apps")},
        {{"/s", "app"}, unknown("app")},
        {{"/s", ""}, unknown("")},
        {{"/s", "manage", "x"}, unknown("manage")},
        {{"apps"}, kUsage},
        {{"/s", "w\xffindows"}, unknown("w\xEF\xBF\xBDindows")},
    };
    for (const auto& [arguments, message] : cases) {
        // A new run for each row, so that the counts below belong to this command line alone.
        ScriptedRun run;
        EXPECT_EQ(run.execute(arguments), "error: " + message) << ::testing::PrintToString(arguments);
        // Zero reads show that the command line is judged before the program looks at its own
        // signature, so a typing mistake is reported even by an unsigned build.
        EXPECT_EQ(run.signature->selfReads, 0);
        EXPECT_TRUE(run.connections.empty());
    }
}

TEST(Client, EachCommandWordReachesItsCommandWithTheHandshakeWhereItNeedsIt) {
    struct Case {
        Arguments arguments;
        const char* called;
    };
    // The numbers include the upper ends of both ranges, 2147483647 for a process and 4294967295
    // for a window, and a leading plus. In the last row the doubled slash and "." drop out and
    // "x/.." cancels, which leaves /nonexistent/a/shot. The folders do not exist, so a missing one
    // is no reason to stop at this stage.
    const Case cases[] = {
        {{"/s", "apps"}, "apps"},
        {{"/s", "windows", "42"}, "windows 42"},
        {{"/s", "windows", "+42"}, "windows 42"},
        {{"/s", "windows", "2147483647"}, "windows 2147483647"},
        {{"/s", "action"}, "action 1.40"},
        {{"/s", "clipboard"}, "clipboard 1.40"},
        {{"/s", "menus"}, "menus 1.40"},
        {{"/s", "management"}, "management 1.40"},
        {{"/s", "launch"}, "launch 1.40"},
        {{"/s", "open"}, "launch opening 1.40"},
        {{"/s", "inspect", "7", "9", "/nonexistent/shot.png"}, "inspect 7 9 /nonexistent/shot.png accessibility"},
        {{"/s", "inspect", "+7", "+9", "/nonexistent/x", "pixels"}, "inspect 7 9 /nonexistent/x pixels"},
        {{"/s", "inspect", "7", "4294967295", "/nonexistent/x", "accessibility"},
         "inspect 7 4294967295 /nonexistent/x accessibility"},
        // The output path as the host's rule reads it: the file named, ".." taking back a folder.
        {{"/s", "inspect", "7", "9", "/nonexistent//a/./x/../shot"}, "inspect 7 9 /nonexistent/a/shot accessibility"},
    };
    for (const Case& c : cases) {
        ScriptedRun run;
        EXPECT_EQ(run.execute(c.arguments), c.called) << ::testing::PrintToString(c.arguments);
        // One command line makes one connection, also for the commands that prepare a request
        // first.
        EXPECT_EQ(run.connections.size(), 1u);
    }
}

TEST(Client, AMistakenArgumentValueIsNamedBeforeTheSignatureOrTheHost) {
    const platform::testing::TempDir directory;
    // A real folder is needed because a path such as ".../sub" looks like a file by its text; that
    // it is a folder can only be learnt from the disk. "gone" is left out on purpose: the system
    // could not resolve "gone/../sub", while reading the text alone leads to "sub".
    ASSERT_EQ(::mkdir(directory.path("sub").c_str(), 0700), 0);
    // The tail shared by both commands that take a process id. Each row puts the argument as typed
    // and the command's name before it.
    const std::string pid = "is not one: give a whole number from 1 to 2147483647, the pid that apps prints.";
    const std::string window =
        "is not one: give a whole number from 1 to 4294967295, the window_id that windows prints.";
    const std::string relative = "of inspect is not absolute: give the screenshot's file as a path that begins "
                                 "with \"/\" (not \"~\", a relative path or a file URL).";
    const std::string mode =
        "of inspect is not one: give accessibility or pixels, written exactly so, or leave it out for accessibility.";
    struct Case {
        Arguments arguments;
        std::string message;
    };
    // Numbers fail one step past each end: 0 and 2147483648 for a process, 0 and 4294967296 for a
    // window. A path names a folder by its ending alone ("/" or ".."), even where nothing exists,
    // or because a folder stands there. The example in the message adds a slash only if the path
    // lacks one: "/nonexistent/" gives "/nonexistent/shot.png". Of the broken bytes, "\xff\xfe"
    // becomes two replacement characters and the cut-off "\xc3" one.
    const std::vector<Case> cases = {
        {{"/s", "windows", "0"}, "The process id \"0\" of windows " + pid},
        {{"/s", "windows", "-1"}, "The process id \"-1\" of windows " + pid},
        {{"/s", "windows", "abc"}, "The process id \"abc\" of windows " + pid},
        {{"/s", "windows", ""}, "The process id \"\" of windows " + pid},
        {{"/s", "windows", "2147483648"}, "The process id \"2147483648\" of windows " + pid},
        {{"/s", "inspect", "0", "9", "/x"}, "The process id \"0\" of inspect " + pid},
        {{"/s", "inspect", "7", "0", "/x"}, "The window id \"0\" of inspect " + window},
        {{"/s", "inspect", "7", "4294967296", "/x"}, "The window id \"4294967296\" of inspect " + window},
        {{"/s", "inspect", "7", "-0", "/x"}, "The window id \"-0\" of inspect " + window},
        {{"/s", "inspect", "7", "9", "relative/x"}, "The output path \"relative/x\" " + relative},
        {{"/s", "inspect", "7", "9", ""}, "The output path \"\" " + relative},
        {{"/s", "inspect", "7", "9", "~/x.png"}, "The output path \"~/x.png\" " + relative},
        {{"/s", "inspect", "7", "9", "file:///x.png"}, "The output path \"file:///x.png\" " + relative},
        {{"/s", "inspect", "7", "9", "/nonexistent/"},
         "The output path \"/nonexistent/\" of inspect names a folder: give the screenshot's file, for example "
         "\"/nonexistent/shot.png\"."},
        {{"/s", "inspect", "7", "9", "/nonexistent/x/.."},
         "The output path \"/nonexistent/x/..\" of inspect names a folder: give the screenshot's file, for "
         "example \"/nonexistent/x/../shot.png\"."},
        // Read as it is written, with no folder "gone": the folder "sub" itself.
        {{"/s", "inspect", "7", "9", directory.path("gone/../sub")},
         "The output path \"" + directory.path("gone/../sub") +
             "\" of inspect names a folder: give the screenshot's file, for example \"" +
             directory.path("gone/../sub") + "/shot.png\"."},
        {{"/s", "inspect", "7", "9", directory.path()},
         "The output path \"" + directory.path() + "\" of inspect names a folder: give the screenshot's file, "
         "for example \"" + directory.path() + "/shot.png\"."},
        {{"", "apps"}, "The socket path is empty: give the path of the socket at which the host listens."},
        // Bytes that are no UTF-8 text are shown as U+FFFD, so that the reply can carry the message.
        {{"/s", "windows", "4\xff"}, "The process id \"4\xEF\xBF\xBD\" of windows " + pid},
        {{"/s", "inspect", "7", "9", "/x", "pixels\xc3"}, "The mode \"pixels\xEF\xBF\xBD\" " + mode},
        {{"/s", "inspect", "7", "9", "/shots/\xff\xfe.png"},
         "The output path \"/shots/\xEF\xBF\xBD\xEF\xBF\xBD.png\" of inspect is not UTF-8 text: give the "
         "screenshot's file by a path written in UTF-8, which the request and its reply can carry."},
        {{"/s", "inspect", "7", "9", "/x", "Pixels"}, "The mode \"Pixels\" " + mode},
        {{"/s", "inspect", "7", "9", "/x", ""}, "The mode \"\" " + mode},
    };
    for (const Case& c : cases) {
        ScriptedRun run;
        EXPECT_EQ(run.execute(c.arguments), "error: " + c.message) << ::testing::PrintToString(c.arguments);
        EXPECT_EQ(run.signature->selfReads, 0);
        EXPECT_TRUE(run.connections.empty());
    }
}

TEST(Client, ASocketAtWhichNoHostListensIsToldSoWithHowToStartOne) {
    // A missing path, a socket nobody serves and a path that runs through something other than a
    // folder all get the same advice; only the symbol in brackets differs.
    for (const int number : {ENOENT, ECONNREFUSED, ENOTDIR}) {
        ScriptedRun run;
        run.unreachablePosix = platform::PosixError(number, "connect", "/run/zef.sock");
        const std::string symbol = platform::PosixError(number, "connect").symbol();
        EXPECT_EQ(run.execute({"/run/zef.sock", "apps"}),
                  "error: No Zef Desktop host listens at /run/zef.sock (connect: " + symbol +
                      "). Start one there and run the command again: the host application starts it with "
                      "zef_desktop_start, and a demo host is started by hand as the README's \"Start a host by "
                      "hand\" says (scripts/demo starts a fresh one for each run).");
    }
    // What stands at the path is named as what it is, as the connect saw it (through a link); a
    // socket nobody serves is one at which no host listens.
    const platform::testing::TempDir directory;
    // These have to exist on disk: every run below meets the same ECONNREFUSED, so the client can
    // tell the cases apart only by looking at the path.
    const std::string file = directory.path("file");
    std::ofstream(file) << "x";
    // The link is followed to see that it leads to a folder, yet the message shows the link's own
    // path, the one that was typed.
    ASSERT_EQ(::symlink(directory.path().c_str(), directory.path("folder-link").c_str()), 0);
    // A real socket file. The scripted refusal still applies to it, so this row shows the answer
    // for a path that is a socket.
    const platform::testing::ListeningSocket served(directory.path("served.sock"));
    const std::string folderText = " names a folder, not a socket: give the path of the host's socket itself, the one "
                                   "the host was started with.";
    const std::pair<std::string, std::string> named[] = {
        {directory.path(), "The socket path " + directory.path() + folderText},
        {directory.path("folder-link"), "The socket path " + directory.path("folder-link") + folderText},
        {file, "The socket path " + file +
                   " names a file that is no socket: give the path of the host's socket itself, the one the host "
                   "was started with."},
        {directory.path("served.sock"), "No Zef Desktop host listens at " + directory.path("served.sock") +
                                            " (connect: ECONNREFUSED). Start one there and run the command again: "
                                            "the host application starts it with zef_desktop_start, and a demo "
                                            "host is started by hand as the README's \"Start a host by hand\" "
                                            "says (scripts/demo starts a fresh one for each run)."},
    };
    for (const auto& [path, message] : named) {
        ScriptedRun run;
        run.unreachablePosix = platform::PosixError(ECONNREFUSED, "connect", path);
        EXPECT_EQ(run.execute({path, "apps"}), "error: " + message);
    }
    // Other failures of the connection pass as they are.
    ScriptedRun denied;
    // EACCES is not among the errors that mean an absent host, so advice to start one would
    // mislead; the system error's own text is expected.
    denied.unreachablePosix = platform::PosixError(EACCES, "connect", "/run/zef.sock");
    EXPECT_EQ(denied.execute({"/run/zef.sock", "apps"}),
              "error: " + platform::PosixError(EACCES, "connect", "/run/zef.sock").localizedDescription());
}

// The standard commands reading their request from a pipe, against a scripted connection that
// records how much of the request was still unread when it was made.
struct RequestRun {
    std::shared_ptr<signing::testing::ScriptedSelf> signature = std::make_shared<signing::testing::ScriptedSelf>();
    platform::ScopedBackends installed{platform::Backends{.codeSigning = signature}};
    // A member, not a local, because both the command and the connection function use the
    // descriptor after it is set up. The services get only its number; ownership stays here.
    platform::fs::UniqueFd reading;
    // One entry for each attempt to connect, in bytes. An empty list means that the run ended
    // before the connection.
    std::vector<int> unreadAtConnection;

    // What the run ended with for `input` (the whole of standard input): the reply, or the
    // message of the error it threw.
    std::string execute(const std::string& command, const std::string& input) {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        reading = platform::fs::UniqueFd(ends[0]);
        {
            // The block closes the writing end before the client reads; while it stayed open, a
            // read to the end of input would never finish. The whole input is written with no
            // reader yet, so it must fit in the pipe's buffer. The longest here is 16385 bytes.
            const platform::fs::UniqueFd writing(ends[1]);
            EXPECT_EQ(::write(writing.get(), input.data(), input.size()), static_cast<ssize_t>(input.size()));
        }
        // The real commands stay in place, so decoding and its messages are the client's own; just
        // the input and the connection are replaced.
        Client::Services services = Client::Services::standard();
        services.standardInput = reading.get();
        services.connect = [this](const Client::Connection&) -> Client::Session {
            // Starts at -1 so that a failed query cannot pass for an empty pipe.
            int unread = -1;
            EXPECT_EQ(::ioctl(reading.get(), FIONREAD, &unread), 0);
            unreadAtConnection.push_back(unread);
            // Ends the run here with a text the tests can recognise: "scripted host" in a result
            // means that the request was accepted and the connection was tried.
            throw TovikBridgeErrorEnvelope(TovikBridgeErrorCode::serverBusy, "scripted host");
        };
        try {
            // Returns normally only if the command has its reply without a host, as with a launch
            // request that names no application.
            return Client::execute({"/s", command}, services);
        } catch (const platform::Error& error) {
            return "error: " + error.localizedDescription();
        }
    }
};

TEST(Client, EveryRequestIsReadWholeBeforeTheHostIsConnected) {
    // Shared by the menus and management requests. Each request in the table must decode, or its
    // run would end before the connection and leave nothing to measure.
    const std::string target = R"("target":{"pid":42,"process_start_identity_decimal":"7"})";
    const std::pair<const char*, std::string> requests[] = {
        {"action", R"({"op":"click","snapshot":"ps1_0123456789abcdef0123456789abcdef","element":"e"})"},
        {"clipboard", R"({"op":"clipboard-read"})"},
        {"menus", "{" + target + "}"},
        {"management", R"({"op":"activate",)" + target + "}"},
        {"launch", R"({"op":"launch","application":{"bundle_id":"com.example.Calculator"}})"},
        {"open", R"({"op":"open","item":{"url":"https://example.com/"}})"},
    };
    for (const auto& [command, request] : requests) {
        SCOPED_TRACE(command);
        RequestRun run;
        EXPECT_EQ(run.execute(command, request), "error: scripted host");
        // A single zero states two things: there was one attempt to connect, and not one byte of
        // the request was left unread at that moment.
        EXPECT_EQ(run.unreadAtConnection, std::vector<int>{0});
    }
}

TEST(Client, ARequestThatDoesNotDecodeIsNamedBeforeAnyConnection) {
    struct Case {
        const char* command;
        std::string input;
        std::string message;
    };
    const std::string stdin_ = " request read from standard input ";
    // A nested member is named by its path with dots, as in "point.x". A missing member, a null, a
    // wrong kind and a value outside the allowed set each have their own wording. "[1]" is valid
    // JSON, so it gets past parsing and fails on its kind.
    const std::vector<Case> cases = {
        {"menus", "{bad",
         "The menus" + stdin_ +
             "is not valid JSON: parse error at line 1, column 2: syntax error while parsing "
             "object key - invalid literal; last read: '{b'; expected string literal."},
        {"menus", R"({"target":{"pid":42}})",
         "The menus" + stdin_ + "lacks the member \"process_start_identity_decimal\" at \"target\"."},
        {"menus", "{}", "The menus" + stdin_ + "lacks the member \"target\" at its top."},
        // The member and the kind or the values it takes, in JSON's words.
        {"action", "[1]",
         "The action" + stdin_ + "has a value of the wrong kind at its top: it must be an object."},
        {"action", R"({"op":"click","snapshot":7})",
         "The action" + stdin_ + "has a value of the wrong kind at \"snapshot\": it must be a string."},
        {"action", R"({"op":"click","snapshot":"s","point":{"x":"left","y":0.5}})",
         "The action" + stdin_ +
             "has a value of the wrong kind at \"point.x\": it must be a number at least 0 and less than 1 "
             "(a fraction of the screenshot's width)."},
        {"action", R"({"op":"click","snapshot":null})",
         "The action" + stdin_ + "has no value at \"snapshot\" where a string is needed."},
        {"action", R"({"op":"tap","snapshot":"s"})",
         "The action" + stdin_ +
             "holds a value it cannot take at \"op\": it must be one of \"click\", \"type\", "
             "\"key\", \"insert\", \"select\", \"scroll\" or \"drag\"."},
        {"clipboard", R"({"op":"clipboard-read","format":"x"})",
         "The clipboard" + stdin_ +
             "holds a value it cannot take at \"format\": it must be one of \"text\", "
             "\"image\" or \"files\"."},
        {"clipboard", R"({"op":"clipboard-write","format":"image","image":"not base64"})",
         "The clipboard" + stdin_ +
             "holds a value it cannot take at \"image\": it must be the image file's bytes as Base64 (the "
             "standard alphabet, padded with \"=\", no white space)."},
        // Nothing at all, or white space alone, is no request.
        {"clipboard", "", "The clipboard" + stdin_ + "is empty: give the request as one JSON object."},
        {"action", " \n\t", "The action" + stdin_ + "is empty: give the request as one JSON object."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        RequestRun run;
        EXPECT_EQ(run.execute(c.command, c.input), "error: " + c.message);
        EXPECT_TRUE(run.unreadAtConnection.empty());
        // The request is read before the signature, so a broken request is reported first.
        EXPECT_EQ(run.signature->selfReads, 0);
    }
    // A request of management, launch or open that cannot be read fails the run as any other
    // command's does (status 1), and one that is read whole but asks for nothing the command can
    // do is the command's refusal (status 0), both before any connection.
    struct Reading {
        const char* command;
        std::string input;
        // Either "error: " and a message for a run that fails, or the JSON reply for one that ends
        // with a refusal.
        std::string ending;
    };
    // One byte over the limit of 16 * 1024 = 16384. It is all spaces, yet the expected message is
    // about size and not about an empty request, so the length is judged first.
    const std::string kib16(16385, ' ');
    // In the "maximize" row the empty target is faulty as well, but the message is about "op":
    // that member is decoded first. "12" counts as invalid JSON here, because the text must start
    // with an array or object.
    const std::vector<Reading> unreadable = {
        {"management", "nope",
         "error: The management" + stdin_ +
             "is not valid JSON: parse error at line 1, column 2: syntax error "
             "while parsing value - invalid literal; last read: 'no'."},
        {"management", R"({"op":"focus"})",
         "error: The management" + stdin_ + "lacks the member \"target\" at its top."},
        {"management", R"({"op":"maximize","target":{}})",
         "error: The management" + stdin_ +
             "holds a value it cannot take at \"op\": it must be one of "
             "\"activate\", \"quit\", \"close\", \"focus\", \"minimize\", \"restore\", \"move\" or "
             "\"resize\"."},
        {"management", kib16, "error: The desktop management request exceeds 16 KiB."},
        {"launch", "nope",
         "error: The launch" + stdin_ +
             "is not valid JSON: parse error at line 1, column 2: syntax error while "
             "parsing value - invalid literal; last read: 'no'."},
        {"open", "12",
         "error: The open" + stdin_ + "is not valid JSON: JSON text did not start with array or object."},
        {"open", kib16, "error: The opening request exceeds 16 KiB."},
        {"launch", R"({"op":"launch"})",
         R"({"success":true,"data":{"action":"launch","outcome":"refused","requires_fresh_observation":false,)"
         R"("error":{"code":"DESKTOP_ACTION_FAILED","message":"Use exactly one application path or bundle_id."}}})"},
    };
    for (const Reading& c : unreadable) {
        SCOPED_TRACE(c.input.substr(0, 40));
        RequestRun run;
        const std::string ended = run.execute(c.command, c.input);
        // Messages are compared letter by letter, replies as JSON values, so that the order of
        // members and the spacing do not matter.
        if (c.ending.starts_with("error: ")) {
            EXPECT_EQ(ended, c.ending);
        } else {
            platform::testing::expectJsonEquals(ended, c.ending);
        }
        EXPECT_TRUE(run.unreadAtConnection.empty());
        EXPECT_EQ(run.signature->selfReads, 0);
    }
}

TEST(Client, ProcessIDsAreDecimalWithinThePositiveSigned32BitRange) {
    struct Case {
        const char* text;
        std::optional<std::int32_t> pid;
    };
    // One plus sign and leading zeros are accepted, while spaces, a second sign and hexadecimal
    // are not. The last row is too large even for 64 bits and must be refused, not wrapped round
    // to some valid number.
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
        // Stays empty when processID throws, which is how the rows without a number match.
        std::optional<std::int32_t> parsed;
        try {
            parsed = Client::processID(c.text);
        } catch (const ClientError& error) {
            // Called directly, processID reports the plain usage error. The message that names the
            // argument and its command appears when the same text comes through execute().
            EXPECT_EQ(error.kind(), ClientError::Kind::usage);
        }
        EXPECT_EQ(parsed, c.pid) << "'" << c.text << "'";
    }
}

TEST(Client, TheBridgeClientTrustsOnlyTheOwnTeamAndTheHandshakeNamesTheOwnProgram) {
    ScriptedRun run;
    // Takes effect although the backend is already installed, since both hold the same object.
    run.signature->signingInformation = signing::testing::information(
        platform::Value::string("app.tovik.zef-desktop-client"), platform::Value::string("TEAMB12345"));
    // A relative socket path with a space is accepted and passed on unchanged, unlike the output
    // path of inspect, which must be absolute.
    ASSERT_EQ(run.execute({"relative/socket path", "apps"}), "apps");
    ASSERT_EQ(run.execute({"relative/socket path", "menus"}), "menus 1.40");
    ASSERT_EQ(run.connections.size(), 2u);

    const Client::Connection& connection = run.connections[0];
    EXPECT_EQ(connection.socketPath, "relative/socket path");
    EXPECT_EQ(connection.maxResponseBytes, 48 * 1024 * 1024);
    EXPECT_EQ(connection.requestTimeoutSec, 25);
    // The set holds the client's own team and nothing else, so the trusted team follows the
    // signature and is not a fixed value.
    EXPECT_EQ(connection.trustedHostTeamIDs, std::set<std::string>{"TEAMB12345"});
    EXPECT_EQ(connection.client.bundleIdentifier, "app.tovik.zef-desktop-client");
    EXPECT_EQ(connection.client.teamIdentifier, "TEAMB12345");
    EXPECT_EQ(connection.client.processIdentifier, static_cast<std::int32_t>(::getpid()));
    EXPECT_EQ(connection.client.hostname, std::nullopt);
    EXPECT_EQ(connection.requestedHost, tovik::bridge::TovikBridgeHostKind::gui);
    // The version the client asks for. The host may settle on a lower one, as the scripted
    // handshake does.
    EXPECT_EQ(connection.protocolVersion, (tovik::bridge::TovikBridgeProtocolVersion{1, 44}));
    EXPECT_EQ(connection.overallTimeoutSec, 5);
    // Every run is a client instance of its own.
    EXPECT_NE(connection.operationClientInstanceID, run.connections[1].operationClientInstanceID);
}

TEST(Client, AnUnsignedProgramStopsBeforeAnyConnection) {
    ScriptedRun run;
    // An identifier without a team is not enough: the team is what the connection's trusted set is
    // made from, so the run must end before connecting.
    run.signature->signingInformation =
        signing::testing::information(platform::Value::string("app.x"), std::nullopt);
    EXPECT_EQ(run.execute({"/s", "apps"}), "error: Native desktop tools require Zef and its bundled client "
                                           "to be signed with an Apple Development "
                                           "or Developer ID identity.");
    EXPECT_TRUE(run.connections.empty());
}

// The bytes written to `fd` (a pipe's reading end after the run).
std::string drain(platform::fs::UniqueFd& reading) {
    // Reads until the end of the stream, which comes only when no writing end is open any more;
    // the caller has to close its own first. A read error also ends the loop and returns what has
    // arrived so far.
    std::string text;
    char buffer[4096];
    for (;;) {
        const auto n = ::read(reading.get(), buffer, sizeof buffer);
        if (n <= 0)
            return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// A pipe that stands in for standard output. Nothing reads it while the client runs, so a reply
// larger than the pipe's buffer would block the run.
struct Output {
    platform::fs::UniqueFd reading;
    platform::fs::UniqueFd writing;
    Output() {
        int ends[2];
        // Throws because a fatal test assertion cannot be used in a constructor.
        if (::pipe(ends) != 0)
            throw platform::PosixError::fromErrno("pipe");
        reading = platform::fs::UniqueFd(ends[0]);
        writing = platform::fs::UniqueFd(ends[1]);
    }
    std::string finish() {
        // Closes the writing end first, or drain() would wait forever for more. Nothing can be
        // written through this object afterwards.
        writing = platform::fs::UniqueFd();
        return drain(reading);
    }
};

TEST(Client, ARunPrintsExactlyOneDocumentAndOneNewlineWithTheStatusOfTheCommand) {
    ScriptedRun run;
    Output success;
    // The status is the return value and the document goes to the descriptor, so both are checked
    // for each run.
    EXPECT_EQ(Client::run({"/s", "apps"}, success.writing.get(), run.services()), 0);
    EXPECT_EQ(success.finish(), "{\"called\":\"apps\"}\n");

    Output usage;
    EXPECT_EQ(Client::run({"/s"}, usage.writing.get(), run.services()), 1);
    // Compared with failureDocument() because the point here is that run() prints that document
    // and one newline; the usage text has its own test.
    EXPECT_EQ(usage.finish(), failureDocument(std::make_exception_ptr(ClientError::usage())) + "\n");

    // The same run goes on with a host that fails. The envelope's code "timeout" must reach the
    // output as it is, not replaced by the general DESKTOP_ERROR.
    run.unreachable = TovikBridgeErrorEnvelope(TovikBridgeErrorCode::timeout, "Handshake timed out");
    Output refused;
    EXPECT_EQ(Client::run({"/s", "apps"}, refused.writing.get(), run.services()), 1);
    EXPECT_EQ(refused.finish(),
              "{\"success\":false,\"error\":{\"code\":\"timeout\",\"message\":\"Handshake timed out\"}}\n");
}

TEST(Client, AReplyThatCannotBeWrittenEndsWithStatusOne) {
    ScriptedRun run;
    // A descriptor opened for reading refuses every write, which makes the output fail without a
    // full disk or a closed pipe.
    const platform::fs::UniqueFd readOnly(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(readOnly.valid());
    // The command itself succeeds here. The status is still 1, because a caller that got no
    // document must not take the run for a success.
    EXPECT_EQ(Client::run({"/s", "apps"}, readOnly.get(), run.services()), 1);
}

} // namespace
} // namespace zef::client
