#include "ZefDesktopClient/Client/Client.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <limits>

#include "Platform/Core/Concurrency/Cancellation.hpp"
#include "Platform/Core/Files/FileStatus.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Core/Json/CoderOptions.hpp"
#include "Platform/Core/Json/DecodingError.hpp"
#include "Platform/Core/Text/Describe.hpp"
#include "TovikAutomationKit/AutomationVocabulary/WindowTarget.hpp"
#include "TovikAutomationKit/DesktopObservationPipeline/ObservationOutputWriter.hpp"
#include "TovikBridge/BridgeClientOperations/TovikBridgeHostActionFailure.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeConstants.hpp"
#include "TovikBridge/BridgeWireModel/TovikBridgeErrorEnvelope.hpp"
#include "TovikFoundation/SharedVocabulary/DesktopActionFailure.hpp"
#include "TovikFoundation/SharedVocabulary/FreshObservationHint.hpp"
#include "TovikFoundation/SharedVocabulary/TovikError.hpp"
#include "ZefDesktopClient/Action/NativeAction.hpp"
#include "ZefDesktopClient/Client/Apps.hpp"
#include "ZefDesktopClient/Client/ClientError.hpp"
#include "ZefDesktopClient/Client/ClientRefusal.hpp"
#include "ZefDesktopClient/Client/Failure.hpp"
#include "ZefDesktopClient/Client/InspectOutputPath.hpp"
#include "ZefDesktopClient/Client/Inspection.hpp"
#include "ZefDesktopClient/Client/Windows.hpp"
#include "ZefDesktopClient/Clipboard/NativeClipboard.hpp"
#include "ZefDesktopClient/Launch/LaunchError.hpp"
#include "ZefDesktopClient/Launch/LaunchRequest.hpp"
#include "ZefDesktopClient/Launch/NativeLaunch.hpp"
#include "ZefDesktopClient/Management/NativeManagement.hpp"
#include "ZefDesktopClient/Menus/NativeMenus.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/ReplyCoding.hpp"
#include "ZefDesktopClient/RequestAndReplyVocabulary/Success.hpp"
#include "ZefSigning/Signing/SigningIdentity.hpp"

namespace zef::client {

namespace bridge = tovik::bridge;

namespace {

bool isCommandWord(const std::string& word) {
    static const std::set<std::string> words = {"apps",  "windows",    "inspect", "action", "clipboard",
                                                "menus", "management", "launch",  "open"};
    return words.contains(word);
}

// Step 1: the only shapes a command line may have; the argument count includes the socket path.
bool hasValidShape(const std::vector<std::string>& arguments) {
    if (arguments.size() < 2)
        return false;
    const std::string& command = arguments[1];
    const std::size_t count = arguments.size();
    if (command == "apps")
        return count == 2;
    if (command == "windows")
        return count == 3;
    if (command == "inspect")
        return count == 5 || count == 6;
    if (command == "action" || command == "management" || command == "launch" || command == "open" ||
        command == "clipboard" || command == "menus")
        return count == 2;
    return false;
}

// The text of an unsigned decimal as the standard integer parser reads it: one optional sign,
// then ASCII digits to the end, nothing else. A minus sign only ever yields zero or less,
// which every caller refuses, so it is refused here.
template <typename Integer> std::optional<Integer> parseDecimal(std::string_view text) {
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    Integer value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::uint32_t windowArgument(std::string_view text) {
    const auto window = parseDecimal<std::uint32_t>(text);
    if (!window || *window == 0)
        throw ClientRefusal::argument("The window id \"" + std::string(text) +
                                      "\" of inspect is not one: give a whole number from 1 to 4294967295, "
                                      "the window_id that windows prints.");
    return *window;
}

// The pid argument of `command`, told as such when it is none.
std::int32_t processIDArgument(std::string_view text, std::string_view command) {
    try {
        return Client::processID(text);
    } catch (const ClientError&) {
        throw ClientRefusal::argument("The process id \"" + std::string(text) + "\" of " + std::string(command) +
                                      " is not one: give a whole number from 1 to 2147483647, the pid that "
                                      "apps prints.");
    }
}

InspectionMode modeArgument(const std::vector<std::string>& arguments) {
    const std::string_view mode = arguments.size() == 6 ? std::string_view(arguments[5]) : "accessibility";
    const auto parsed = platform::fromRawValue<InspectionMode>(mode);
    if (!parsed)
        throw ClientRefusal::argument("The mode \"" + std::string(mode) +
                                      "\" of inspect is not one: give accessibility or pixels, written "
                                      "exactly so, or leave it out for accessibility.");
    return *parsed;
}

// The arguments of an `inspect`, each checked.
struct InspectArguments {
    std::int32_t pid = 0;
    std::uint32_t window = 0;
    std::string path;
    InspectionMode mode = InspectionMode::accessibility;
};

InspectArguments inspectArguments(const std::vector<std::string>& arguments) {
    InspectArguments checked;
    checked.pid = processIDArgument(arguments[2], "inspect");
    checked.window = windowArgument(arguments[3]);
    checked.path = inspectOutputPath(arguments[4]);
    checked.mode = modeArgument(arguments);
    return checked;
}

bool readsStandardInput(const std::string& command) {
    return command == "action" || command == "clipboard" || command == "menus" || command == "management" ||
           command == "launch" || command == "open";
}

// What the command that reads standard input made of its request.
Client::Prepared prepared(const std::string& command, const Client::Services& services) {
    const Client::Commands& commands = services.commands;
    const std::int32_t fd = services.standardInput;
    if (command == "action")
        return commands.action(fd);
    if (command == "clipboard")
        return commands.clipboard(fd);
    if (command == "menus")
        return commands.menus(fd);
    if (command == "management")
        return commands.management(fd);
    return commands.launch(fd, command == "open");
}

// A host that took the connection and never answered the handshake: the run's command was not
// sent, whatever it is, so nothing changed and it may be run again.
bridge::TovikBridgeErrorEnvelope unansweredHandshake(const Client::Connection& connection,
                                                     const std::string& command,
                                                     const platform::PosixError& error) {
    const std::string& path = connection.socketPath;
    return bridge::TovikBridgeErrorEnvelope(
        bridge::TovikBridgeErrorCode::timeout,
        "Bridge host at " + path + " did not answer the handshake within " +
            platform::text::describe(static_cast<std::int64_t>(std::ceil(connection.overallTimeoutSec))) +
            " s",
        "The host at " + path + " gave no answer (" + error.operation() + ": " + error.symbol() +
            "): it is stuck, or too busy to answer. Nothing of the " + command +
            " command was sent, so nothing changed; running it again is safe once the host answers (a host "
            "that "
            "stays silent has to be restarted).");
}

// Connects and negotiates, telling a socket at which no host listens as such, a path that names
// no socket at all (a connect to a folder is refused as one to a socket nobody serves) as what it
// names, as the connect saw it: through a link, and a host that never answers as one.
Client::Session connectedSession(const Client::Services& services, const Client::Connection& connection,
                                 const std::string& command) {
    try {
        return services.connect(connection);
    } catch (const platform::PosixError& error) {
        const int number = error.errorNumber();
        if (number == ETIMEDOUT)
            throw unansweredHandshake(connection, command, error);
        if (error.operation() != "connect" || (number != ENOENT && number != ECONNREFUSED && number != ENOTDIR))
            throw;
        std::optional<platform::fs::FileStatus> found;
        try {
            found = platform::fs::statusFollowingLinks(connection.socketPath);
        } catch (const platform::Error&) {
            // Nothing there, or nothing that can be looked at: no host listens, as the connect said.
        }
        if (found && (found->mode & S_IFMT) != S_IFSOCK)
            throw ClientRefusal::noSocketAt(connection.socketPath, found->type == platform::fs::FileType::directory);
        throw ClientRefusal::noHost(connection.socketPath, error.symbol());
    }
}

// A request read through `read`, its decoding errors told as the command's.
template <typename Read> auto readRequest(std::string_view command, Read read) {
    try {
        return read();
    } catch (...) {
        std::rethrow_exception(describingRequestError(command, std::current_exception()));
    }
}

// Whether the host reported writing the screenshot at `path` and the regular file there (not a
// link) holds exactly `image`.
bool holdsScreenshot(const tovik::automation::DesktopObservationResult& result, const std::string& path,
                     const platform::Bytes& image) {
    if (result.files.rawScreenshotPath != path)
        return false;
    try {
        return platform::fs::readFileCapped(path, static_cast<std::int64_t>(image.size())) == image;
    } catch (const platform::Error&) {
        return false;
    }
}

// Writes all of `bytes`, through interruptions and short writes. False when a write fails.
bool writeAll(std::int32_t fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// The reply of a command that names an application by its pid and a window by its id (`windows`,
// `inspect`): a host that finds no application of that pid, or no such window of it, told so with
// the listing that gives the ones there are, as every other refusal of a gone target is.
template <typename Command> std::string namingTheListingOfWhatIsGone(Command command) {
    try {
        return command();
    } catch (...) {
        // The host's error reply, as it came: an envelope, or the failed outcome it carried.
        const auto error = std::current_exception();
        const auto* host = platform::errorAs<bridge::TovikBridgeHostActionFailure>(error);
        const auto* envelope =
            host != nullptr ? &host->hostReply() : platform::errorAs<bridge::TovikBridgeErrorEnvelope>(error);
        if (envelope == nullptr)
            throw;
        const auto kind = envelope->kind();
        if (envelope->errorCode() != bridge::TovikBridgeErrorCode::notFound ||
            (kind != bridge::TovikBridgeErrorKind::appNotFound &&
             kind != bridge::TovikBridgeErrorKind::windowNotFound))
            throw;
        const std::string hint = kind == bridge::TovikBridgeErrorKind::appNotFound
                                     ? tovik::FreshObservationHint::applicationsChanged()
                                     : tovik::FreshObservationHint::windowsChanged();
        const std::string& said = envelope->message();
        const std::string message = said + (said.ends_with('.') ? " " : ". ") + hint;
        const auto failure = envelope->desktopActionFailure();
        if (!failure)
            throw bridge::TovikBridgeErrorEnvelope(
                envelope->errorCode(), message, envelope->details(), envelope->permission(), envelope->kind(),
                envelope->context(), envelope->operationMayHaveCompleted());
        // The host's refusal as it is, with the hint its own refusals of a gone target carry.
        const auto hinted = tovik::DesktopActionFailure::make(
            failure->outcome(), message, hint, failure->causeDescription(), failure->standardErrorCode(),
            failure->targetReceipt(), failure->selectedLeafEvidence(),
            failure->screenCaptureKitOwnershipDiagnostic());
        if (!hinted)
            throw;
        throw bridge::TovikBridgeErrorEnvelope(envelope->errorCode(), *hinted, envelope->details(),
                                               envelope->permission(), envelope->kind(), envelope->context());
    }
}

} // namespace

std::int32_t Client::processID(std::string_view text) {
    const auto pid = parseDecimal<std::int32_t>(text);
    if (!pid || *pid <= 0)
        throw ClientError::usage();
    return *pid;
}

std::string Client::execute(const std::vector<std::string>& arguments, const Services& services) {
    if (arguments.size() >= 2 && !isCommandWord(arguments[1]))
        throw ClientRefusal::unknownCommand(arguments[1]);
    if (!hasValidShape(arguments))
        throw ClientError::usage();
    if (arguments[0].empty())
        throw ClientRefusal::argument("The socket path is empty: give the path of the socket at which the host "
                                      "listens.");
    const std::string& command = arguments[1];
    std::optional<std::int32_t> windowsPID;
    std::optional<InspectArguments> inspected;
    std::optional<Prepared> request;
    if (command == "windows")
        windowsPID = processIDArgument(arguments[2], "windows");
    if (command == "inspect")
        inspected = inspectArguments(arguments);
    if (readsStandardInput(command)) {
        request = prepared(command, services);
        if (request->reply)
            return *request->reply;
    }

    const signing::SigningIdentity identity = signing::SigningIdentity::current();
    Connection connection;
    connection.socketPath = arguments[0];
    connection.maxResponseBytes = 50331648;
    connection.requestTimeoutSec = 25;
    connection.operationClientInstanceID = platform::UUID::random();
    connection.trustedHostTeamIDs = {identity.team()};
    connection.client = bridge::TovikBridgeClientIdentity{
        identity.identifier(), identity.team(), static_cast<std::int32_t>(::getpid()), std::nullopt};
    connection.requestedHost = bridge::TovikBridgeHostKind::gui;
    connection.protocolVersion = bridge::TovikBridgeConstants::protocolVersion;
    connection.overallTimeoutSec = 5;
    const Session session = connectedSession(services, connection, command);
    BridgeClient& client = *session.client;

    const Commands& commands = services.commands;
    if (request)
        return request->withHost(client, session.handshake);
    if (command == "apps")
        return commands.apps(client);
    if (windowsPID)
        return namingTheListingOfWhatIsGone([&] { return commands.windows(client, *windowsPID); });
    return namingTheListingOfWhatIsGone([&] {
        return commands.inspect(client, inspected->pid, inspected->window, inspected->path, inspected->mode);
    });
}

Client::Session Client::negotiate(std::shared_ptr<BridgeClient> client, const Connection& connection) {
    Session session;
    session.handshake = client->handshake(connection.client, connection.requestedHost,
                                          connection.protocolVersion, connection.overallTimeoutSec);
    session.client = std::move(client);
    return session;
}

std::string Client::apps(BridgeClient& client) {
    const auto inventory = client.listApplicationMutationInventory();
    std::optional<std::vector<tovik::automation::ServiceApplicationInfo>> presentation;
    try {
        presentation = client.listApplications();
    } catch (...) {
        // Activity and visibility are only presentation: without them the listing still
        // stands, unless the run itself was cancelled.
        platform::checkCancellation();
    }
    return encodeReply(Success<Apps>{Apps::make(inventory, presentation), std::nullopt});
}

std::string Client::windows(BridgeClient& client, std::int32_t pid) {
    const auto inventory = client.listWindowMutationInventory(
        tovik::automation::WindowTarget::application("PID:" + std::to_string(pid)));
    return encodeReply(Success<Windows>{Windows::make(pid, inventory), std::nullopt});
}

tovik::automation::DesktopObservationRequest Client::inspectionRequest(std::int32_t pid, std::uint32_t window,
                                                                       const std::string& path,
                                                                       InspectionMode mode) {
    namespace automation = tovik::automation;
    const bool accessibility = mode == InspectionMode::accessibility;
    automation::DesktopObservationRequest request{
        automation::DesktopObservationTargetRequest::pid(pid, automation::WindowSelection::id(window)),
        {},
        {},
        {},
        {}};
    request.capture.engine = automation::CaptureEnginePreference::auto_;
    request.capture.scale = automation::CaptureScalePreference::logical1x;
    request.capture.focus = automation::CaptureFocus::background;
    request.capture.visualizerMode = automation::CaptureVisualizerMode::none;
    request.capture.includeMenuBar = false;
    request.capture.roi = std::nullopt;
    request.detection.mode =
        accessibility ? automation::DetectionMode::accessibility : automation::DetectionMode::none;
    request.detection.allowWebFocusFallback = false;
    request.detection.includeMenuBarElements = false;
    request.detection.preferOCR = false;
    // Fixed for the agent's tool, not the library's defaults.
    request.detection.traversalBudget.maxDepth = 15;
    request.detection.traversalBudget.maxElementCount = 200;
    request.detection.traversalBudget.maxChildrenPerNode = 100;
    request.detection.requiresFreshAccessibilityTree = accessibility;
    request.output.path = path;
    request.output.format = automation::ImageFormat::png;
    request.output.saveRawScreenshot = false;
    request.output.saveAnnotatedScreenshot = false;
    request.output.saveSnapshot = accessibility;
    request.output.snapshotID = std::nullopt;
    request.output.includeImageData = true;
    request.timeout.overall = 20;
    request.timeout.detection = 15;
    request.timeout.ocr = std::nullopt;
    return request;
}

std::string Client::inspect(BridgeClient& client, std::int32_t pid, std::uint32_t window,
                            const std::string& path, InspectionMode mode) {
    return inspectionReply(client.desktopObservationWithOutcome(inspectionRequest(pid, window, path, mode)),
                           pid, window, path, mode);
}

std::string Client::inspectionReply(
    const tovik::automation::UIAutomationActionResult<tovik::automation::DesktopObservationResult>& observed,
    std::int32_t pid, std::uint32_t window, const std::string& path, InspectionMode mode) {
    namespace automation = tovik::automation;
    const automation::DesktopObservationResult& result = observed.payload;

    // Only the host's signed attribution says what was observed; the process start identity
    // is taken from it, since the command line carries none.
    if (!observed.targetIdentity || observed.targetIdentity->processIdentity().processIdentifier != pid)
        throw ClientError::target();
    const auto exactWindow = observed.targetIdentity->exactWindow();
    if (!exactWindow || exactWindow->identity().windowID != std::int64_t{window})
        throw ClientError::target();

    if (mode == InspectionMode::pixels && (result.files.publishedSnapshotID || result.elements))
        throw ClientError::pixels();
    const platform::Bytes image = result.verifiedCaptureImageData(
        automation::DesktopObservationContentVerificationRequirement::requireDigest);
    if (image.empty() || image.size() > 33554432)
        throw ClientError::image();
    // The reply is made first, so that nothing that can fail comes after the file.
    std::string reply = encodeReply(
        Success<Inspection>{Inspection::make(result, mode, path),
                            Receipt{pid, exactWindow->identity().windowID,
                                    std::to_string(exactWindow->identity().ownerProcessStartIdentity)}});
    // One file at the path both sides resolved, holding the bytes exactly as the host sent them,
    // and only once they are proven: the host's own when it wrote exactly these there, else
    // written here.
    if (!holdsScreenshot(result, path, image))
        tovik::automation::ObservationOutputWriter::writeScreenshotFile(path, image);
    return reply;
}

Client::Services Client::Services::standard() {
    Services services;
    services.connect = [](const Connection& connection) -> Session {
        return negotiate(std::make_shared<BridgeClient>(
                             connection.socketPath, connection.maxResponseBytes, connection.requestTimeoutSec,
                             platform::json::CoderOptions::bridge(), platform::json::CoderOptions::bridge(),
                             std::nullopt, connection.operationClientInstanceID,
                             connection.trustedHostTeamIDs),
                         connection);
    };
    services.commands.action = [](std::int32_t fd) -> Prepared {
        const ActionRequest request = readRequest("action", [fd] { return readAction(fd); });
        if (auto refusal = actionRequestRefusal(request))
            return {encodeReply(*refusal), {}};
        return {std::nullopt, [request](BridgeClient& client, const Handshake&) { return nativeAction(client, request); }};
    };
    services.commands.clipboard = [](std::int32_t fd) -> Prepared {
        const ClipboardInput input = readRequest("clipboard", [fd] { return readClipboardRequest(fd); });
        return {std::nullopt, [input](BridgeClient& client, const Handshake&) { return nativeClipboard(client, input); }};
    };
    services.commands.menus = [](std::int32_t fd) -> Prepared {
        const MenuRequest request = readRequest("menus", [fd] { return readMenuRequest(fd); });
        request.validate();
        (void)request.target.processIdentity();
        return {std::nullopt, [request](BridgeClient& client, const Handshake&) { return nativeMenus(client, request); }};
    };
    // A request that cannot be read (too long, unreadable, no JSON, or JSON that lacks a member or
    // holds one of the wrong kind) fails the run, as every command's does: nothing was asked of
    // anyone, so there is no outcome to tell. A request read whole that asks for a change the
    // command cannot make is the command's own refusal, told in its reply.
    services.commands.management = [](std::int32_t fd) -> Prepared {
        const ManagementRequest request = readRequest("management", [fd] { return readManagement(fd); });
        return {std::nullopt, [request](BridgeClient& client, const Handshake& handshake) {
                    return nativeManagement(client, handshake, request);
                }};
    };
    services.commands.launch = [](std::int32_t fd, bool opensItem) -> Prepared {
        const char* command = opensItem ? "open" : "launch";
        const platform::Bytes input = readRequest(command, [fd] { return readLaunchInput(fd); });
        std::optional<tovik::automation::ApplicationLaunchRequest> request;
        try {
            request = parseLaunch(input, opensItem);
        } catch (const LaunchError&) {
            return {encodeReply(launchRequestRefusal(opensItem, std::current_exception())), {}};
        } catch (const platform::json::DecodingError& error) {
            // A member the request cannot take is JSON of a shape these commands refuse, as they
            // refuse every other; only input that is no JSON fails the run.
            const auto described = describingRequestError(command, std::current_exception());
            if (error.acceptedKeys())
                return {encodeReply(launchRequestRefusal(opensItem, described)), {}};
            std::rethrow_exception(described);
        }
        return {std::nullopt, [request = *request, opensItem](BridgeClient& client, const Handshake& handshake) {
                    return nativeLaunch(client, handshake, opensItem, request);
                }};
    };
    services.commands.apps = [](BridgeClient& client) { return apps(client); };
    services.commands.windows = [](BridgeClient& client, std::int32_t pid) { return windows(client, pid); };
    services.commands.inspect = [](BridgeClient& client, std::int32_t pid, std::uint32_t window,
                                   const std::string& path,
                                   InspectionMode mode) { return inspect(client, pid, window, path, mode); };
    return services;
}

std::int32_t Client::run(const std::vector<std::string>& arguments, std::int32_t fd,
                         const Services& services) {
    std::string document;
    std::int32_t status = 0;
    try {
        document = execute(arguments, services);
    } catch (...) {
        document = failureDocument(std::current_exception());
        status = 1;
    }
    // The document and its newline are two writes; a reader sees the line end only after the
    // whole document.
    if (!writeAll(fd, document) || !writeAll(fd, "\n"))
        status = 1;
    return status;
}

void Client::main(int argc, char** argv) {
    // A reader that went away must fail the write, not kill the run before its status is set.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments;
    for (int index = 1; index < argc; ++index)
        arguments.emplace_back(argv[index]);
    const std::int32_t status = run(arguments, STDOUT_FILENO);
    // Nothing is buffered (the document went out through write), and no static destructor may
    // run while a transport worker could still be blocked.
    std::_Exit(status);
}

} // namespace zef::client
