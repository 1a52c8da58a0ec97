// The device name comes from the system command `hostname`, found on PATH.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/devicelink/stand_in_programs.h"
#include "devicelink/device_name.h"

namespace quorl::devicelink {
namespace {

using testing::ScopedPath;
using testing::TempDir;

TEST(DeviceLinkDeviceName, TakesTheTrimmedOutputOfHostname) {
  struct Case {
    std::string script;
    std::string name;
  };
  const std::vector<Case> cases = {
      {"printf 'box\\n'", "box"},
      {"printf ' \\t my box \\r\\n'", "my box"},
      {"printf '\\303\\251t\\303\\251\\n'", "\xC3\xA9t\xC3\xA9"},
      {"printf 'a~b_c-d.e'", "a~b_c-d.e"},
      {"printf 'noise\\n' >&2; printf 'box\\n'", "box"},  // standard error is not read
      {"printf 'box\\n'; exit 3", "box"},                 // the exit status is not looked at
      {"printf ' \\n\\t\\n'", kFallbackDeviceName},
      {"printf ''", kFallbackDeviceName},
      {"printf '\\302\\240\\n'", kFallbackDeviceName},    // only a no-break space
      {"printf 'bad\\377name\\n'", kFallbackDeviceName},  // not UTF-8
      {"kill -9 $$", kFallbackDeviceName},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    TempDir programs;
    testing::add_program(programs.path(), "hostname", c.script);
    ScopedPath path(programs.path().string());
    EXPECT_EQ(read_device_name(), c.name);
  }
}

TEST(DeviceLinkDeviceName, FallsBackWhenHostnameCannotStart) {
  TempDir programs;
  {
    ScopedPath path(programs.path().string());  // no hostname at all
    EXPECT_EQ(read_device_name(), kFallbackDeviceName);
  }
  testing::add_program(programs.path(), "hostname", "printf 'box\\n'", /*executable=*/false);
  ScopedPath path(programs.path().string());
  EXPECT_EQ(read_device_name(), kFallbackDeviceName);
}

}  // namespace
}  // namespace quorl::devicelink
