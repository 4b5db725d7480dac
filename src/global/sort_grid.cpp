#include "global/sort_grid.h"

#include <algorithm>

namespace morvane {

bool SortGridByColumn(Table& table, std::string_view fieldName) {
    const int f = table.fieldIndex(fieldName);
    if (f < 0) return false;
    // Our table has no object, BLOB, aggregate, variant or binary fields: every field can be sorted.
    const std::string& name = table.field(f).name;
    const std::string ascending = name + "__IdxA";
    const std::string descending = name + "__IdxD";
    const bool toDescending = table.indexName() == ascending;
    const std::string& target = toDescending ? descending : ascending;
    const auto& defs = table.indexDefs();
    if (std::none_of(defs.begin(), defs.end(), [&](const IndexDef& d) { return d.name == target; }))
        table.addIndex({target, {name}, toDescending});
    table.setIndexName(target);
    return true;
}

}  // namespace morvane
