#pragma once

#include "core/regional_format.h"
#include "core/table.h"

#include <QObject>

namespace morvane {

/// The provider's global data: one row per region and day (cdsOwidData), one row per region with
/// its latest figures (cdsOwidRegions), and the region reference table (ClientDataSet1).
class GlobalData : public QObject {
    Q_OBJECT
public:
    explicit GlobalData(const RegionalFormat& fmt, QObject* parent = nullptr);
    ~GlobalData() override;

    const RegionalFormat& format() const { return m_format; }

    Table& data() { return m_data; }  ///< cdsOwidData; closed until the first import or load
    const Table& data() const { return m_data; }
    Table& regions() { return m_regions; }  ///< cdsOwidRegions
    const Table& regions() const { return m_regions; }
    /// ClientDataSet1: the provider's static figures, one row per region.
    const Table& regionReference() const { return m_reference; }

private:
    RegionalFormat m_format;
    Table m_data{"cdsOwidData"};
    Table m_regions{"cdsOwidRegions"};
    Table m_reference{"ClientDataSet1"};
};

}  // namespace morvane
