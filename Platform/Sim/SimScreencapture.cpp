/*
 * Plays the system screenshot tool inside the simulated desktop. A normal run is one chain: the
 * arguments become a command, the desktop model accepts or refuses it, the capture hook is called,
 * the target is rendered, and the PNG is encoded and written. A step that fails ends the run with
 * a message on standard error and status 1, so later steps can rely on what earlier ones checked.
 * The configured fault either replaces the chain or bends one step of it, such as the image size
 * or the encoded bytes.
 */
#include "Platform/Sim/SimScreencapture.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <mutex>

#include "Platform/Core/Files/SafeOpen.hpp"
#include "Platform/Graphics/BitmapContext.hpp"
#include "Platform/Graphics/ImageCodec.hpp"
#include "Platform/Sim/DesktopModel.hpp"
#include "Platform/Sim/SimRenderer.hpp"

namespace platform::sim {

namespace {

using Fault = Desktop::ScreencaptureFault;
using process::Termination;

// What parse hands on. displayNumber counts only for a display request, and accept turns it into
// request.target. The -D branch sets no kind, so a fresh request has to be a display request.
struct Command {
    Desktop::CaptureRequest request;
    std::int64_t displayNumber = 1;
    std::string path;
};

// The whole text must be a number: "12a" stops at the "a" and yields nothing, as do empty text, a
// leading space or plus sign, and a value that overflows 64 bits.
std::optional<std::int64_t> integer(std::string_view text) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Takes one number per pass and cuts it off the front. "1,2,3" runs out of commas on the third
// part and is refused; "1,2,3,4,5" leaves "5" over and is refused too. The origin may be negative,
// but width and height must be above zero.
std::optional<Rect> region(std::string_view text) {
    std::int64_t parts[4] = {};
    for (std::int64_t& part : parts) {
        const auto comma = text.find(',');
        const auto value = integer(text.substr(0, comma));
        if (!value) return std::nullopt;
        part = *value;
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (comma == std::string_view::npos && &part != &parts[3]) return std::nullopt;
    }
    if (!text.empty() || parts[2] <= 0 || parts[3] <= 0) return std::nullopt;
    return Rect(static_cast<double>(parts[0]), static_cast<double>(parts[1]), static_cast<double>(parts[2]),
                static_cast<double>(parts[3]));
}

// The command line, or the message to exit 1 with.
std::variant<Command, std::string> parse(const std::vector<std::string>& arguments) {
    // The path is by position the last argument, so one starting with a dash counts as an option
    // and the file as missing.
    if (arguments.empty() || arguments.back().empty() || arguments.back().front() == '-') {
        return std::string("screencapture: no file specified\n");
    }
    Command command;
    command.path = arguments.back();
    bool targeted = false;
    for (std::size_t i = 0; i + 1 < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "-x" || argument == "-o" || argument == "-a") continue;
        // Splitting after two characters serves both spellings: "-R-700,100,200,100" gives "-R"
        // and "-700,100,200,100", while a bare "-R" leaves the value empty and takes the next
        // argument.
        const std::string option = argument.substr(0, 2);
        if (option != "-D" && option != "-R" && option != "-l") {
            return "screencapture: illegal option -- " + argument + "\n";
        }
        std::string value = argument.substr(2);
        if (value.empty()) {
            // The last argument is reserved for the path and must not be eaten as a value: with
            // "-D out.png", i is 0 and the size 2, so the option lacks its argument.
            if (i + 2 >= arguments.size()) return "screencapture: option requires an argument -- " + option + "\n";
            value = arguments[++i];
        }
        // Checked before the value is read, so a second target is refused whatever its value, even
        // when the same option is repeated.
        if (targeted) return std::string("screencapture: only one of -D, -R and -l may be given\n");
        targeted = true;
        if (option == "-D") {
            const auto number = integer(value);
            if (!number || *number < 1) return "screencapture: invalid display number " + value + "\n";
            command.displayNumber = *number;
        } else if (option == "-R") {
            const auto rect = region(value);
            if (!rect) return "screencapture: invalid region " + value + "\n";
            command.request.kind = Desktop::CaptureRequest::Kind::area;
            command.request.area = *rect;
        } else {
            const auto id = integer(value);
            // The upper bound comes before the narrowing cast; without it a large id would wrap
            // round and could name a different window.
            if (!id || *id <= 0 || *id > std::int64_t{UINT32_MAX}) return "screencapture: invalid window id " + value + "\n";
            command.request.kind = Desktop::CaptureRequest::Kind::window;
            command.request.target = static_cast<std::uint32_t>(*id);
        }
    }
    return command;
}

// Accepts the capture: the display the number names and that the target exists; the message to
// exit 1 with otherwise.
std::optional<std::string> accept(DesktopModel& model, Command& command) {
    // Held for these checks only and released on return, so the hook and the rendering that follow
    // do not run under this lock.
    std::lock_guard lock(model.mutex);
    // Comes before the switch, so without the grant a window or region request gets this same
    // message.
    if (!model.screenRecording) return std::string("screencapture: could not create image from display\n");
    switch (command.request.kind) {
    case Desktop::CaptureRequest::Kind::display: {
        std::int64_t position = 0;
        for (const auto& display : model.displays->configurations()) {
            // Skipped before position is raised. For a main display, a mirror and a third display
            // in that order, number 2 names the third.
            if (display.mirrors) continue;
            if (++position == command.displayNumber) {
                command.request.target = display.id;
                return std::nullopt;
            }
        }
        return std::string("screencapture: Invalid display specified\n");
    }
    case Desktop::CaptureRequest::Kind::area:
        // Nothing is checked about where the region lies; if no image can be made of it, capture
        // reports that after rendering.
        return std::nullopt;
    case Desktop::CaptureRequest::Kind::window:
        if (model.windows.contains(command.request.target)) return std::nullopt;
        return std::string("screencapture: could not create image from window\n");
    }
    return std::nullopt;
}

std::shared_ptr<const graphics::Image> render(DesktopModel& model, const Desktop::CaptureRequest& request) {
    switch (request.kind) {
    case Desktop::CaptureRequest::Kind::display: return SimRenderer::display(model, request.target);
    case Desktop::CaptureRequest::Kind::area: return SimRenderer::area(model, request.area);
    case Desktop::CaptureRequest::Kind::window: return SimRenderer::window(model, request.target);
    }
    return nullptr;
}

// The image drawn one pixel wider and higher than it is.
std::shared_ptr<const graphics::Image> enlarged(const graphics::Image& image) {
    auto context = graphics::BitmapContext::make(image.width() + 1, image.height() + 1, 8, 0, graphics::ColorSpace::deviceRGB,
                                                 static_cast<std::uint32_t>(rawValue(graphics::ImageAlphaInfo::premultipliedFirst)));
    if (!context) return nullptr;
    context->draw(image, Rect(0, 0, static_cast<double>(image.width()), static_cast<double>(image.height())));
    return context->makeImage();
}

void corrupt(Bytes& png) {
    // The first byte of the first image-data chunk: its checksum no longer matches.
    const std::string_view tag = "IDAT";
    const auto it = std::search(png.begin(), png.end(), tag.begin(), tag.end());
    // The tag is four bytes long, so the data starts at it + 4. XOR with 0xFF changes the byte
    // whatever its value; bytes without the tag, or with nothing after it, stay as they are.
    if (it != png.end() && it + 4 < png.end()) *(it + 4) ^= 0xFF;
}

// Writes the file without following a link; the failure's text when it cannot.
std::optional<std::string> write(const std::string& path, const Bytes& bytes) {
    try {
        fs::UniqueFd fd = fs::openAt(AT_FDCWD, path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
        // The mode given to open applies only to a file it creates and is cut by the umask; this
        // sets 0600 on a file that already existed as well.
        fs::setPermissions(fd.get(), 0600, path);
        std::size_t done = 0;
        while (done < bytes.size()) {
            // One call may take fewer bytes than offered, so done moves on by what was taken: 4096
            // of 10000 leaves 5904 for the next pass. An interrupted call wrote nothing and is
            // simply repeated.
            const ssize_t written = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
            if (written < 0) {
                if (errno == EINTR) continue;
                return "screencapture: cannot write file to intended destination, " + path + "\n";
            }
            done += static_cast<std::size_t>(written);
        }
        return std::nullopt;
    } catch (const Error&) {
        return "screencapture: cannot write file to intended destination, " + path + "\n";
    }
}

Termination fail(SimProgramRun& run, const std::string& message) {
    run.writeStandardError(message);
    return Termination::exited(1);
}

// Parsing comes before the model is looked up, so a bad command line gets its own message even
// when the desktop is already gone.
Termination capture(const std::weak_ptr<DesktopModel>& weakModel, const Fault& fault, SimProgramRun& run) {
    auto parsed = parse(run.arguments());
    if (const auto* message = std::get_if<std::string>(&parsed)) return fail(run, *message);
    Command command = std::get<Command>(std::move(parsed));
    command.request.source = Desktop::CaptureRequest::Source::screencapture;
    const auto model = weakModel.lock();
    if (!model) return fail(run, "screencapture: could not create image from display\n");
    if (auto refusal = accept(*model, command)) return fail(run, *refusal);
    // Sits between acceptance and rendering: a refused capture does not reach the hook, and a
    // change the hook makes to the desktop shows in the image.
    runCaptureHook(*model, command.request);
    auto image = render(*model, command.request);
    if (!image) return fail(run, "screencapture: could not create image\n");
    if (fault.kind == Fault::Kind::wrongSize) image = enlarged(*image);
    // Asked again because enlarged can return null too.
    if (!image) return fail(run, "screencapture: could not create image\n");
    // The hook and the rendering have already run here, so with noFile only the output is missing.
    // A run that was ended meanwhile writes no file either.
    if (fault.kind == Fault::Kind::noFile || run.isEnded()) return Termination::exited(0);
    Bytes png;
    try {
        png = graphics::encodePNG(*image);
    } catch (const Error& error) {
        return fail(run, "screencapture: " + error.localizedDescription() + "\n");
    }
    // Both faults damage the finished bytes, so the file is still written and the status is still
    // 0; only decoding shows the damage.
    if (fault.kind == Fault::Kind::corruptOutput) corrupt(png);
    if (fault.kind == Fault::Kind::truncatedOutput) png.resize(png.size() / 2);
    if (auto failure = write(command.path, png)) return fail(run, *failure);
    return Termination::exited(0);
}

} // namespace

SimProgram makeScreencaptureProgram(std::weak_ptr<DesktopModel> model, Desktop::ScreencaptureFault fault) {
    SimProgram program;
    program.onTerminate = fault.kind == Fault::Kind::ignoreTerminate ? SimProgram::TerminateReaction::ignores
                                                                      : SimProgram::TerminateReaction::ends;
    // The program keeps the weak pointer, so holding it does not keep the desktop model alive;
    // capture takes ownership just for its own duration.
    program.run = [model = std::move(model), fault](SimProgramRun& run) -> Termination {
        switch (fault.kind) {
        case Fault::Kind::exitStatus:
            run.writeStandardError(fault.standardError);
            return Termination::exited(fault.status);
        case Fault::Kind::standardErrorFlood: {
            const std::string chunk(4096, 'e');
            // A total of 5000 bytes goes out as 4096 and then 904. The loop also stops once the
            // run has ended, so a killed child does not go on writing.
            for (std::int64_t left = fault.standardErrorBytes; left > 0 && !run.isEnded();
                 left -= static_cast<std::int64_t>(chunk.size())) {
                run.writeStandardError(std::string_view(chunk).substr(0, static_cast<std::size_t>(std::min<std::int64_t>(left, 4096))));
            }
            // A chatty tool that still succeeds.
            if (fault.status == 0) return capture(model, fault, run);
            return Termination::exited(fault.status);
        }
        case Fault::Kind::hang:
        case Fault::Kind::ignoreTerminate:
            // Waits without a deadline, so only an end from outside releases it. The two kinds
            // differ solely in onTerminate, set above.
            run.waitUntilEnded(Deadline::never());
            return Termination::exited(0);
        case Fault::Kind::none:
        case Fault::Kind::corruptOutput:
        case Fault::Kind::truncatedOutput:
        case Fault::Kind::noFile:
        case Fault::Kind::wrongSize:
        case Fault::Kind::absent:
            return capture(model, fault, run);
        }
        return Termination::exited(1);
    };
    return program;
}

} // namespace platform::sim
