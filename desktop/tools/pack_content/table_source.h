// Writing a built table as the C++ source of an executable's packaged
// content: the small tables (displacements, keys, offsets and lengths, hash
// texts) as constants, and the compressed bytes as a separate file that the
// build links in under `data_symbol` (embed_file / FRAMEWORK_EMBEDDED).
#pragma once

#include <string>
#include <string_view>

#include "content_table/content_table.h"

namespace quorl::manifest {

// The source defines quorl::manifest::packaged_content() over `table`, whose
// data is expected at the embedded symbol `data_symbol`.
std::string table_source(const ContentTable& table, std::string_view data_symbol);

}  // namespace quorl::manifest
