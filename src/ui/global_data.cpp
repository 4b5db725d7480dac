#include "global_data.h"

#include "global/owid_data.h"
#include "global/regions.h"

namespace morvane {

GlobalData::GlobalData(const RegionalFormat& fmt, QObject* parent) : QObject(parent), m_format(fmt) {
    defineOwidDataTable(m_data);
    createOwidRegionTable(m_regions);
    createRegionReferenceTable(m_reference);
}

GlobalData::~GlobalData() = default;

}  // namespace morvane
