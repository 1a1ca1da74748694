// A test that cannot find a server or tool it needs (an X display, a
// compositor, xdotool, wtype, the keyboard data) skips when run by hand,
// and fails when the test command runs it: scripts/run-tests.sh sets
// VEKSHOW_REQUIRE_SERVERS=1, so that the command cannot pass with a window
// untested. Use it as GTEST_SKIP:
//   if (!CommandExists("wtype")) MISSING_HERE() << "no wtype to press keys";
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace vekshow {

inline constexpr const char* kRequireServers = "VEKSHOW_REQUIRE_SERVERS";

inline bool ServersRequired() {
  const char* value = std::getenv(kRequireServers);
  return value != nullptr && std::strcmp(value, "1") == 0;
}

}  // namespace vekshow

// As GTEST_SKIP() and GTEST_FAIL() are made: a return from the test (or
// its SetUp) with a result of the kind the environment asks for.
#define MISSING_HERE()                                                                                      \
  return ::testing::internal::AssertHelper(                                                                 \
             ::vekshow::ServersRequired() ? ::testing::TestPartResult::kFatalFailure                        \
                                          : ::testing::TestPartResult::kSkip,                               \
             __FILE__, __LINE__,                                                                            \
             ::vekshow::ServersRequired() ? "missing, and VEKSHOW_REQUIRE_SERVERS=1 allows no skip" : "") = \
             ::testing::Message()
