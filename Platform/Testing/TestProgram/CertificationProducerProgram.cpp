// A certification producer for the host's tests: a real, exec'd process that the tests sign
// as the maker's controller or monitor. It listens on the Unix socket SOCKET (in a directory
// the test made private), reports "listening" to the Unix socket EVENTS (connected, written,
// closed, so the test reads it whole) and then serves connections one after another until it
// is killed:
//
//   certification-producer BEHAVIOUR SOCKET TEMPLATE EVENTS
//
// Per connection it reads the challenge up to the end of the stream (a connection that ends
// without one is closed unanswered), reads the response template from the file TEMPLATE
// afresh (a JSON object the test wrote), fills in the challenge's "challenge",
// "listenerInstanceID" and "listenerPublicKeySHA256" and answers according to BEHAVIOUR:
//
//   answer         the response as one compact line and a line feed
//   hold           reports "held" to EVENTS, then answers once a byte or the end arrives on
//                  its standard input
//   crlf           the line ended by a carriage return and a line feed
//   second-line    the line twice
//   never-close    the line, then keeps the connection open until its standard input ends
//   length=N       the line padded with spaces to exactly N bytes, the line feed included
//   upper-echo     the challenge echoed in upper case
//   exit           no answer at all: the program ends with status 0
//
// A missing argument, an unknown behaviour or a failed step ends it with status 64 and a line
// on stderr.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "Platform/Core/Json/Coding.hpp"
#include "Platform/Core/Json/Value.hpp"

namespace {

namespace json = platform::json;

constexpr int kProducerUsageStatus = 64;

[[noreturn]] void fail(const std::string& message) {
    const std::string line = "certification-producer: " + message + "\n";
    (void)!::write(STDERR_FILENO, line.data(), line.size());
    ::_exit(kProducerUsageStatus);
}

sockaddr_un addressOf(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        fail("socket path too long: " + path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return address;
}

void writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t count = ::write(fd, bytes.data(), bytes.size());
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            fail(std::string("write: ") + std::strerror(errno));
        bytes.remove_prefix(static_cast<std::size_t>(count));
    }
}

std::string readToEnd(int fd) {
    std::string bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            fail(std::string("read: ") + std::strerror(errno));
        if (count == 0)
            return bytes;
        bytes.append(buffer, static_cast<std::size_t>(count));
    }
}

// One report line to the test's event socket.
void report(const std::string& events, const std::string& line) {
    const sockaddr_un address = addressOf(events);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        fail(std::string("socket: ") + std::strerror(errno));
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        fail(std::string("connect ") + events + ": " + std::strerror(errno));
    writeAll(fd, line + "\n");
    ::close(fd);
}

// Blocks until a byte or the end of standard input.
void awaitStandardInput() {
    char byte = 0;
    while (::read(STDIN_FILENO, &byte, 1) < 0 && errno == EINTR) {
    }
}

std::string textOf(const json::Value& object, std::string_view key) {
    const json::Value* value = object.find(key);
    const std::string* text = value == nullptr ? nullptr : value->asString();
    if (text == nullptr)
        fail("challenge without " + std::string(key));
    return *text;
}

// The template with the challenge's fields filled in, as one compact line without its end.
std::string responseLine(const std::string& templatePath, const std::string& challengeRecord,
                         bool upperEcho) {
    std::ifstream file(templatePath, std::ios::binary);
    if (!file)
        fail("cannot read " + templatePath);
    const std::string templateText((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    json::Value response = json::decode<json::Value>(templateText, json::CoderOptions::plain());
    const json::Value challenge = json::decode<json::Value>(challengeRecord, json::CoderOptions::plain());
    std::string echoed = textOf(challenge, "challenge");
    if (upperEcho)
        for (char& character : echoed)
            character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    response.set("challenge", json::Value(echoed));
    response.set("listenerInstanceID", json::Value(textOf(challenge, "listenerInstanceID")));
    response.set("listenerPublicKeySHA256", json::Value(textOf(challenge, "listenerPublicKeySHA256")));
    return json::encode(response, json::CoderOptions::canonical());
}

void serve(int connection, const std::string& behaviour, const std::string& templatePath,
           const std::string& events) {
    const std::string challengeRecord = readToEnd(connection);
    // A host that refused this producer before challenging it: nothing to answer.
    if (challengeRecord.empty())
        return;
    if (behaviour == "exit")
        ::_exit(0);
    const std::string line = responseLine(templatePath, challengeRecord, behaviour == "upper-echo");
    if (behaviour == "answer" || behaviour == "upper-echo") {
        writeAll(connection, line + "\n");
    } else if (behaviour == "hold") {
        report(events, "held");
        awaitStandardInput();
        writeAll(connection, line + "\n");
    } else if (behaviour == "crlf") {
        writeAll(connection, line + "\r\n");
    } else if (behaviour == "second-line") {
        writeAll(connection, line + "\n" + line + "\n");
    } else if (behaviour == "never-close") {
        writeAll(connection, line + "\n");
        awaitStandardInput();
    } else if (behaviour.starts_with("length=")) {
        std::size_t length = 0;
        const std::string_view digits = std::string_view(behaviour).substr(7);
        if (std::from_chars(digits.data(), digits.data() + digits.size(), length).ec != std::errc{} ||
            length < line.size() + 1)
            fail("bad length " + behaviour);
        writeAll(connection, line + std::string(length - line.size() - 1, ' ') + "\n");
    } else {
        fail("unknown behaviour " + behaviour);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 5)
        fail("usage: BEHAVIOUR SOCKET TEMPLATE EVENTS");
    const std::string behaviour = argv[1];
    const std::string socketPath = argv[2];
    const std::string templatePath = argv[3];
    const std::string events = argv[4];
    try {
        // The socket file is created private to this user, as a producer's must be.
        ::umask(077);
        const sockaddr_un address = addressOf(socketPath);
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (listener < 0)
            fail(std::string("socket: ") + std::strerror(errno));
        if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            fail(std::string("bind ") + socketPath + ": " + std::strerror(errno));
        if (::listen(listener, 8) != 0)
            fail(std::string("listen: ") + std::strerror(errno));
        report(events, "listening");
        for (;;) {
            const int connection = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection < 0 && errno == EINTR)
                continue;
            if (connection < 0)
                fail(std::string("accept: ") + std::strerror(errno));
            serve(connection, behaviour, templatePath, events);
            ::close(connection);
        }
    } catch (const std::exception& error) {
        fail(error.what());
    }
}
