// The log target of the shell's own records (framework/log.h). The module
// path of a record is the same text as its target. Nearby mode and the
// updater log under targets of their own below this one, each declared beside
// its code (mesh/mesh.h, updater/update_checks.h).
#pragma once

namespace quorl {

inline constexpr const char* kLibTarget = "quorl_desktop_lib";

}  // namespace quorl
