/*
 * Starts the producer as a child process and talks to it over three channels: a template file for
 * its answers, its standard input for releasing it, and an event socket on which it reports back.
 * The constructor returns only after the first event says "listening", so a test can connect to
 * the producer's socket at once.
 */
#include "Platform/Testing/CertificationTestProducer.hpp"

#include <array>
#include <stdexcept>
#include <utility>

#include "Platform/Core/Bytes.hpp"
#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Core/Files/AtomicWrite.hpp"
#include "Platform/Core/Files/SafeRead.hpp"
#include "Platform/Linux/ChildRunner.hpp"

namespace platform::testing {

namespace {

Deadline certificationProducerGuard() {
    return Deadline::afterSeconds(30);
}

} // namespace

const std::string& certificationTestProducerPath() {
    static const std::string path = TOVIK_CERTIFICATION_TEST_PRODUCER;
    return path;
}

CertificationTestProducer::CertificationTestProducer(const std::string& executable,
                                                     const std::string& behaviour, std::string socketPath,
                                                     std::string templatePath, const std::string& eventsPath)
    : executable_(executable), socketPath_(std::move(socketPath)), templatePath_(std::move(templatePath)),
      events_(std::make_unique<ListeningSocket>(eventsPath)) {
    // The event socket was already created in the initialiser list, so it exists before the child
    // can try to connect to it.
    child_ =
        linux_::ChildRunner().launch({executable, {behaviour, socketPath_, templatePath_, eventsPath}, true});
    const std::string first = nextEvent();
    if (first != "listening")
        throw std::runtime_error("the certification test producer reported " + first);
}

void CertificationTestProducer::writeTemplate(const std::string& text) const {
    fs::writeFileAtomically(templatePath_, bytesOf(text));
}

// Each event is a connection of its own, read until the peer closes it; one trailing newline is
// dropped.
std::string CertificationTestProducer::nextEvent() {
    const fs::UniqueFd connection = events_->accept(certificationProducerGuard());
    std::string line;
    std::array<std::uint8_t, 256> buffer{};
    for (;;) {
        // An empty result is tried again, whereas a count of zero marks the end of the event.
        const auto count = fs::readSome(connection.get(), buffer.data(), buffer.size());
        if (!count)
            continue;
        if (*count == 0)
            break;
        line.append(reinterpret_cast<const char*>(buffer.data()), static_cast<std::size_t>(*count));
    }
    if (!line.empty() && line.back() == '\n')
        line.pop_back();
    return line;
}

void CertificationTestProducer::release() {
    const std::array<std::uint8_t, 1> releaseByte{'r'};
    child_->writeStandardInput(releaseByte);
}

// May be called before the destructor calls it again: once the child has ended, it returns at
// once.
void CertificationTestProducer::letGo() {
    if (!child_ || !child_->isRunning())
        return;
    child_->closeStandardInput();
    child_->kill();
    child_->waitUntilExit(certificationProducerGuard());
}

} // namespace platform::testing
