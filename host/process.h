// The host's process end and standard output.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/console/process_end.h"
#include "platform/console/standard_output.h"

namespace vekshow {

// Ends the process at once with the exit code. The console and standard
// output write every byte when it is given, so nothing is pending; the
// terminal gets its own settings back, and nothing else runs.
class HostProcessEnd final : public ProcessEnd {
 public:
  [[noreturn]] void EndProcess(std::uint8_t exitCode) override;

  // Runs once the terminal has its settings back, just before the end.
  void RunBeforeEnd(void (*last)(std::uint8_t exitCode)) { last_ = last; }
  // Runs first: the window's display reads what was sent to it.
  void SettleBeforeEnd(void (*settle)(std::uint8_t exitCode)) { settle_ = settle; }

 private:
  void (*last_)(std::uint8_t) = nullptr;
  void (*settle_)(std::uint8_t) = nullptr;
};

// Descriptor 1, every byte written before WriteBytes returns.
class HostStandardOutput final : public StandardOutput {
 public:
  void WriteBytes(const void* bytes, std::size_t count) override;
};

}  // namespace vekshow
