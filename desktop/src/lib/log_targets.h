// Log targets of the shell's records (framework/log.h). The module path of a
// record is the same text as its target.
#pragma once

namespace quorl {

inline constexpr const char* kLibTarget = "quorl_desktop_lib";
inline constexpr const char* kMeshTarget = "quorl_desktop_lib::mesh";
inline constexpr const char* kUpdaterTarget = "quorl_desktop_lib::updater";

}  // namespace quorl
