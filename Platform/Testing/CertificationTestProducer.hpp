#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Desktop/ChildProcess.hpp"
#include "Platform/Testing/ListeningSocket.hpp"

namespace platform::testing {

// The absolute path of the certification test producer built with the bridge tests
// (Platform/Testing/TestProgram/CertificationProducerProgram.cpp, which lists its behaviours).
const std::string& certificationTestProducerPath();

// A running copy of the certification test producer listening on `socketPath`, started once it
// reported that it listens. It answers from the template file the test writes, reports to the
// test on its event socket, and is let go (its standard input closed, then killed) and reaped
// when the handle is dropped.
class CertificationTestProducer {
public:
    CertificationTestProducer(const std::string& executable, const std::string& behaviour,
                              std::string socketPath, std::string templatePath,
                              const std::string& eventsPath);
    CertificationTestProducer(const CertificationTestProducer&) = delete;
    CertificationTestProducer& operator=(const CertificationTestProducer&) = delete;
    ~CertificationTestProducer() { letGo(); }

    std::int32_t processIdentifier() const { return child_->processIdentifier(); }
    const std::string& executable() const { return executable_; }
    const std::string& socketPath() const { return socketPath_; }

    // What the producer answers with from its next connection on.
    void writeTemplate(const std::string& text) const;
    // The next line the producer reports ("listening", "held"); 30 s at most, a hang guard.
    std::string nextEvent();
    // A held producer answers now.
    void release();
    void letGo();

private:
    std::string executable_;
    std::string socketPath_;
    std::string templatePath_;
    std::unique_ptr<ListeningSocket> events_;
    std::shared_ptr<process::Child> child_;
};

} // namespace platform::testing
