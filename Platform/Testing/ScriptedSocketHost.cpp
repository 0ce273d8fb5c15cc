#include "Platform/Testing/ScriptedSocketHost.hpp"

namespace platform::testing {

ScriptedSocketHost::ScriptedSocketHost(const std::string& path, Script script, std::int64_t connections)
    : socket_(path), thread_([this, script = std::move(script), connections] {
          try {
              for (std::int64_t index = 0; index < connections; ++index) {
                  const auto connection = socket_.accept(Deadline::afterSeconds(60));
                  script(connection.get());
              }
          } catch (...) {
              failure_ = std::current_exception();
          }
      }) {}

ScriptedSocketHost::~ScriptedSocketHost() { finish(); }

std::exception_ptr ScriptedSocketHost::finish() {
    if (thread_.joinable()) thread_.join();
    return failure_;
}

} // namespace platform::testing
