#pragma once

#include <string>

#include "core/table.h"

namespace morvane {

/// "Save download as app xml" (btnOWIDSaveClick): writes the whole of cdsOwidData (all 59 fields,
/// all rows of all regions, whatever the range) as an XML data packet (Table::saveToXml), replacing
/// the file. Returns false and creates nothing when the table has never been opened (no import and
/// no load). Throws Error when the file cannot be written (the old file stays whole).
bool saveOwidData(const Table& cdsOwidData, const std::string& path);

/// "Load data from saved app XML" (btnOWIDloadClick): reads a packet written by saveOwidData (or
/// any packet with every field of the data table; other fields are ignored) into cdsOwidData, which
/// gets the 59 fields of owidDataFields() and keeps its order "Region;Date" and index definitions.
/// Throws Error with a clear message when the file cannot be opened, is not a data packet ("Invalid
/// XML data packet: ..."), carries a document type declaration, is cut short, or lacks a field
/// ("The file \"x.xml\" lacks the field 'Stringency' of the global data table"); the table then
/// keeps its previous fields, rows and state. The range is cancelled on success: re-apply the link
/// (rebuildRegionTable does). May run on a worker thread on a private Table as importOwidCsv.
void loadOwidData(Table& cdsOwidData, const std::string& path);

/// "Save xml" (Button7Click): writes the region table as an XML data packet in the same form.
/// Throws Error when the table is closed or the file cannot be written.
void saveRegionTable(const Table& cdsOwidRegions, const std::string& path);

}  // namespace morvane
