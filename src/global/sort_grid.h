#pragma once

#include <string_view>

#include "core/table.h"

namespace morvane {

/// `SortGridByColumn`: sorts the table by one field through named indexes. When the
/// current index is "<field>__IdxA" the target is "<field>__IdxD" (descending), otherwise
/// "<field>__IdxA" (ascending); the target index is added on first use (kept for the table's life)
/// and made current. Returns false, doing nothing, when the table has no such field (names compare
/// case-insensitively; the index name uses the field's own spelling). The caller then moves the
/// table to its first row (wwDBGridOwidRegionsTitleButtonClick).
bool SortGridByColumn(Table& table, std::string_view fieldName);

}  // namespace morvane
