// Any byte string as a received line: classify_line must answer without
// crashing, hanging or unbounded memory, and what it reads must survive being
// written again.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorl::mesh;
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  fuzz::check_rewrite(classify_line(line));
  return 0;
}
