#pragma once

#include "core/regional_format.h"
#include "core/table.h"

#include <QObject>
#include <QString>

#include <string>

namespace morvane {

class ImportRunner;

/// The provider's global data: one row per region and day (cdsOwidData), one row per region with
/// its latest figures (cdsOwidRegions), and the region reference table (ClientDataSet1); and what
/// is done to them: the import of the provider's CSV file (off the window's thread), loading and
/// saving the data as an XML packet, rebuilding the region table and keeping the data on the
/// current region.
///
/// Changes that rebuild the region table are announced as one: aboutToChange() before, changed()
/// after (also when the change failed part way). The cursor moves and row changes the region table
/// reports in between are the change's own, not the user's. The operations throw Error when they
/// fail; the import reports its end by importFinished().
class GlobalData : public QObject {
    Q_OBJECT
public:
    explicit GlobalData(const RegionalFormat& fmt, QObject* parent = nullptr);
    /// Stops a running import before the tables go.
    ~GlobalData() override;

    const RegionalFormat& format() const { return m_format; }

    Table& data() { return m_data; }  ///< cdsOwidData; closed until the first import or load
    const Table& data() const { return m_data; }
    Table& regions() { return m_regions; }  ///< cdsOwidRegions
    const Table& regions() const { return m_regions; }
    /// ClientDataSet1: the provider's static figures, one row per region.
    const Table& regionReference() const { return m_reference; }

    // --- the import ---
    /// Starts reading the provider's CSV file at a local path into a staging table of its own:
    /// importStarted() goes out, importProgress() reports, importFinished() ends it. One import at a
    /// time: Error when one runs.
    void startImport(const std::string& path);
    /// Asks a running import to stop at its next progress report; importFinished() follows, and the
    /// tables keep the rows they had before the import.
    void cancelImport();
    /// Cancels a running import and waits for it: its rows are dropped, importStopped() goes out and
    /// importFinished() never comes. Nothing when none runs.
    void stopImport();
    bool importRunning() const { return m_import != nullptr; }

    // --- the data and the regions ---
    /// Loads a packet written by save() into cdsOwidData, then rebuilds the region table. A packet
    /// that cannot be read leaves the tables as they were. The data table's views are suspended
    /// meanwhile and come back whatever happens.
    void load(const std::string& path);
    /// Writes the whole of cdsOwidData as an XML packet; false (and nothing written) before any
    /// import or load.
    bool save(const std::string& path) const;
    /// "update regions": rebuilds the region table from the data table; the data follows the first
    /// region to its latest day.
    void updateRegions();
    /// "Copy XML": the region table takes one row per row of the reference table; the data follows
    /// the first region.
    void copyRegionsFromReference();
    /// Writes the region table as an XML packet.
    void saveRegions(const std::string& path) const;
    /// The data table shows the current region's days, on its latest day. Nothing before any import
    /// or load.
    void linkToCurrentRegion();

signals:
    /// An import has started; importFinished() or importStopped() ends it.
    void importStarted();
    /// The import moved on: per mille of the file read.
    void importProgress(int perMille);
    /// The import has ended. When it read every line the tables hold what it read; when it failed
    /// or was cancelled they are as they were before it (data, regions, current region): the rows
    /// are read into a table of the import's own, which replaces the data only at a successful end.
    /// `failure` is the message to show, empty when there is none; for a line that could not be
    /// read it tells how many rows were read before it and that the data loaded before stays.
    void importFinished(const QString& failure);
    /// A running import was stopped (stopImport): nothing of it reached the tables.
    void importStopped();
    /// The region table is about to be rebuilt as a whole.
    void aboutToChange();
    /// The rebuild has ended, also when it failed part way: the region table and the data on its
    /// current region are as they will stay.
    void changed();

private:
    void finishImport();
    /// Runs a change of the region table between aboutToChange() and changed().
    template <class Change>
    void changeRegions(Change&& change);
    /// Rebuilds the region table from the data table; the data follows the first region.
    void rebuildRegions();

    RegionalFormat m_format;
    Table m_data{"cdsOwidData"};
    Table m_regions{"cdsOwidRegions"};
    Table m_reference{"ClientDataSet1"};
    ImportRunner* m_import = nullptr;
};

}  // namespace morvane
