#include "Platform/Sim/SimProgram.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>

#include "Platform/Core/Concurrency/Latch.hpp"
#include "Platform/Core/Concurrency/TaskContext.hpp"
#include "Platform/Core/Error.hpp"
#include "Platform/Core/Precondition.hpp"

namespace platform::sim {

namespace {

using process::Child;
using process::Termination;

// One run of a simulated program: shared by the child handle and the program's thread.
class Run final : public SimProgramRun {
public:
    Run(std::shared_ptr<Child::Record> record, const process::LaunchRequest& request, SimProgram program)
        : record_(std::move(record)), arguments_(request.arguments), body_(std::move(program.run)),
          onTerminate_(program.onTerminate),
          pipeOutput_(request.pipeStandardOutput), pipeError_(request.pipeStandardError),
          mergeError_(request.standardErrorToStandardOutput && request.pipeStandardOutput),
          inputOpen_(request.pipeStandardInput) {}

    std::int32_t processIdentifier() const override { return record_->processIdentifier; }
    const std::vector<std::string>& arguments() const override { return arguments_; }
    void writeStandardOutput(std::string_view bytes) override { write(pipeOutput_, record_->standardOutput, bytes); }
    void writeStandardError(std::string_view bytes) override {
        if (mergeError_) {
            write(pipeOutput_, record_->standardOutput, bytes);
        } else {
            write(pipeError_, record_->standardError, bytes);
        }
    }
    bool isEnded() const override { return record_->exit->isDelivered(); }
    bool waitUntilEnded(const Deadline& deadline) override { return record_->exit->wait(deadline).has_value(); }
    std::int64_t terminateCount() const override {
        std::lock_guard lock(mutex_);
        return terminates_;
    }

    // The program's thread. A child ended before its thread got here never runs its program, as
    // a real process killed before it was scheduled runs none of its code. What the program holds
    // is let go before the run counts as finished.
    void run() {
        Termination termination = Termination::signalled(SIGABRT); // a program that throws crashed
        {
            const auto body = std::move(body_);
            if (!isEnded()) {
                try {
                    termination = body(*this);
                } catch (...) {
                }
            }
        }
        end(termination);
        finished_.countDown();
    }

    // Until the program's thread has left its body: nothing of it runs afterwards.
    void waitUntilFinished() { (void)finished_.wait(); }

    void signal(int number) {
        {
            std::lock_guard lock(mutex_);
            if (number == SIGTERM) ++terminates_;
        }
        if (number == SIGTERM && onTerminate_ == SimProgram::TerminateReaction::ignores) return;
        end(Termination::signalled(number));
    }

    void writeInput(std::span<const std::uint8_t>) {
        std::lock_guard lock(mutex_);
        if (!inputOpen_) throw PosixError(EBADF, "write");
        if (ended_) throw PosixError(EPIPE, "write");
    }

    void closeInput() {
        std::lock_guard lock(mutex_);
        inputOpen_ = false;
    }

private:
    void write(bool piped, process::CapturedOutput& output, std::string_view bytes) {
        std::lock_guard lock(mutex_);
        if (!piped || ended_) return;
        output.append(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
    }

    // The first end counts; nothing is written after it. The completion resumes outside the lock.
    void end(Termination termination) {
        {
            std::lock_guard lock(mutex_);
            if (ended_) return;
            ended_ = true;
        }
        record_->exit->deliverIfFirst(termination);
    }

    const std::shared_ptr<Child::Record> record_;
    const std::vector<std::string> arguments_;
    std::function<Termination(SimProgramRun&)> body_; // the program's thread alone takes it
    const SimProgram::TerminateReaction onTerminate_;
    Latch finished_{1};
    const bool pipeOutput_;
    const bool pipeError_;
    const bool mergeError_;
    mutable std::mutex mutex_;
    bool inputOpen_;
    bool ended_ = false;
    std::int64_t terminates_ = 0;
};

// A child's last handle kills it and waits for its program's thread to leave the program (a
// thread that had not started yet included), so nothing the program touches is used after the
// handle went: a program returns once it is ended.
class SimChild final : public Child {
public:
    SimChild(std::shared_ptr<Record> record, std::shared_ptr<Run> run) : Child(std::move(record)), run_(std::move(run)) {}
    ~SimChild() override { killAndWait(); }

    void terminate() override { run_->signal(SIGTERM); }
    void kill() override { run_->signal(SIGKILL); }
    void killAndWait() {
        run_->signal(SIGKILL);
        run_->waitUntilFinished();
    }
    void writeStandardInput(std::span<const std::uint8_t> bytes) override { run_->writeInput(bytes); }
    void closeStandardInput() override { run_->closeInput(); }

private:
    const std::shared_ptr<Run> run_;
};

} // namespace

void SimPrograms::add(std::string path, SimProgram program) {
    PLATFORM_PRECONDITION(path.starts_with('/'), "a simulated program has an absolute path");
    PLATFORM_PRECONDITION(static_cast<bool>(program.run), "a simulated program has a body");
    std::lock_guard lock(mutex_);
    programs_.insert_or_assign(std::move(path), std::move(program));
}

void SimPrograms::remove(const std::string& path) {
    std::lock_guard lock(mutex_);
    programs_.erase(path);
}

std::optional<SimProgram> SimPrograms::find(const std::string& path) const {
    std::lock_guard lock(mutex_);
    const auto it = programs_.find(path);
    if (it == programs_.end()) return std::nullopt;
    return it->second;
}

void SimPrograms::track(std::weak_ptr<Child> child) {
    std::lock_guard lock(mutex_);
    std::erase_if(runs_, [](const std::weak_ptr<Child>& run) { return run.expired(); });
    runs_.push_back(std::move(child));
}

void SimPrograms::endAll() {
    std::vector<std::weak_ptr<Child>> runs;
    {
        std::lock_guard lock(mutex_);
        runs.swap(runs_);
    }
    // Every run is killed before any is waited for. The runs whose handles went meanwhile have
    // been waited for already; the others are waited for here. Nothing here allocates, so the
    // desktop's teardown ends its programs even without memory.
    for (const auto& weak : runs) {
        if (auto child = weak.lock()) child->kill();
    }
    for (const auto& weak : runs) {
        const auto child = weak.lock();
        if (auto* simulated = dynamic_cast<SimChild*>(child.get())) simulated->killAndWait();
    }
}

SimChildRunner::SimChildRunner(std::shared_ptr<SimPrograms> programs, std::function<std::int32_t()> allocatePid,
                               std::shared_ptr<process::ChildRunner> host, ProgramThreadStart startProgramThread)
    : programs_(std::move(programs)), allocatePid_(std::move(allocatePid)), host_(std::move(host)),
      startProgramThread_(std::move(startProgramThread)) {
    PLATFORM_PRECONDITION(programs_ && allocatePid_ && host_ && startProgramThread_,
                          "a simulated child runner needs its programs, pids, host and thread start");
}

void SimChildRunner::startOnThreadOfItsOwn(std::function<void()> body) {
    detail::startThread(detail::TaskContext{}, std::move(body));
}

std::shared_ptr<Child> SimChildRunner::launch(const process::LaunchRequest& request) {
    auto program = programs_->find(request.executablePath);
    if (!program) return host_->launch(request);

    auto record = std::make_shared<Child::Record>(allocatePid_());
    auto run = std::make_shared<Run>(record, request, std::move(*program));
    startProgramThread_([run] { run->run(); });
    auto child = std::make_shared<SimChild>(std::move(record), std::move(run));
    programs_->track(child);
    return child;
}

} // namespace platform::sim
