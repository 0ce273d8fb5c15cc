#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Platform/Core/Concurrency/Deadline.hpp"
#include "Platform/Desktop/ChildProcess.hpp"

namespace platform::sim {

// What a simulated program sees of its one run: its arguments and simulated pid, its outputs,
// and whether it was ended from outside.
class SimProgramRun {
public:
    virtual ~SimProgramRun() = default;

    virtual std::int32_t processIdentifier() const = 0;
    virtual const std::vector<std::string>& arguments() const = 0;
    // Land in the child's captured output when that stream is piped; dropped otherwise and
    // once the child has ended.
    virtual void writeStandardOutput(std::string_view bytes) = 0;
    virtual void writeStandardError(std::string_view bytes) = 0;
    // Whether the child was ended from outside (killed, or terminated and not ignoring it).
    virtual bool isEnded() const = 0;
    // Blocks until the child is ended from outside (true) or `deadline` passes (false): a
    // program that hangs waits here. Released when the simulated desktop goes away.
    virtual bool waitUntilEnded(const Deadline& deadline) = 0;
    // How many SIGTERMs reached the child, ignored or not.
    virtual std::int64_t terminateCount() const = 0;
};

// A program the simulated desktop runs in place of a real binary. `run` is called on a thread
// of its own for each start and answers how the program ends by itself. SIGKILL always ends the
// child at once; SIGTERM does unless the program ignores it. Once the child has been ended
// from outside, what `run` still does or answers no longer counts.
struct SimProgram {
    enum class TerminateReaction : std::uint8_t { ends, ignores };

    std::function<process::Termination(SimProgramRun&)> run;
    TerminateReaction onTerminate = TerminateReaction::ends;
};

// The simulated desktop's programs by exact absolute path, and the runs that are still going.
class SimPrograms {
public:
    void add(std::string path, SimProgram program);
    std::optional<SimProgram> find(const std::string& path) const;
    // The path runs as on the host again.
    void remove(const std::string& path);

    // Keeps track of a run so that `endAll` can release it.
    void track(std::weak_ptr<process::Child> child);
    // Kills every run still going, so no program thread outlives the desktop.
    void endAll();

private:
    mutable std::mutex mutex_;
    std::map<std::string, SimProgram> programs_;
    std::vector<std::weak_ptr<process::Child>> runs_;
};

// The child runner of the simulated desktop: a registered path runs its simulated program
// under a simulated pid; every other path is started for real by `host`. A registered path
// never reaches a real binary.
class SimChildRunner final : public process::ChildRunner {
public:
    // Hands a run's thread body to the thread that runs it.
    using ProgramThreadStart = std::function<void(std::function<void()> body)>;

    // `startProgramThread` starts each run's thread: by default a detached thread of its own, at
    // once; a test may hold the body back to end the child before its program starts.
    SimChildRunner(std::shared_ptr<SimPrograms> programs, std::function<std::int32_t()> allocatePid,
                   std::shared_ptr<process::ChildRunner> host,
                   ProgramThreadStart startProgramThread = &SimChildRunner::startOnThreadOfItsOwn);

    std::shared_ptr<process::Child> launch(const process::LaunchRequest& request) override;

    static void startOnThreadOfItsOwn(std::function<void()> body);

private:
    std::shared_ptr<SimPrograms> programs_;
    std::function<std::int32_t()> allocatePid_;
    std::shared_ptr<process::ChildRunner> host_;
    ProgramThreadStart startProgramThread_;
};

} // namespace platform::sim
