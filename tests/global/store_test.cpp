/*
 * Tests saving the global data table as an XML data packet and loading it back. loadOwidData must
 * either replace the whole table or throw Error and leave the table unchanged. The fixture defines
 * the data table and creates the region table. importFile imports a CSV and rebuilds the regions;
 * expectLoadFails takes a snapshot of every row, tries a load, checks the message's start, then
 * checks that the table is still open with 59 fields and the same rows. Cases cover packets in row
 * and column layout, malformed and cut-short files, and packets large enough to be read across
 * threads.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/error.h"
#include "global/owid_data.h"
#include "global/owid_import.h"
#include "global/owid_store.h"
#include "global/regions.h"
#include "test_util.h"

namespace morvane {
namespace {

using test::dataFile;
using test::readText;
using test::writeText;

const RegionalFormat kPoint = RegionalFormat::c();

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        defineOwidDataTable(data);
        createOwidRegionTable(regions);
    }
    void importFile(const std::string& path) {
        const ImportResult r = importOwidCsv(path, data, kPoint);
        ASSERT_TRUE(r.ok()) << r.message;
        rebuildRegionTable(regions, data);
    }
    /// Loads and expects an error whose message starts with `start`; the data stay as they were.
    void expectLoadFails(const std::string& path, const std::string& start) {
        // The snapshot is taken before the load, so a failed load that changed any row, even
        // partly, shows as a difference.
        const auto before = test::allRows(data);
        rebuildRegionTable(regions, data);
        try {
            loadOwidData(data, path);
            // Reached only when the load did not throw.
            ADD_FAILURE() << "loaded " << path;
        } catch (const Error& e) {
            // rfind with position 0 only tries a match at index 0, so this tests that the message
            // starts with start.
            EXPECT_EQ(std::string(e.what()).rfind(start, 0), 0u) << e.what();
        }
        EXPECT_TRUE(data.isOpen());
        EXPECT_EQ(data.fieldCount(), 59);
        EXPECT_EQ(test::allRows(data), before);
    }
    Table data{"cdsOwidData"};
    Table regions{"cdsOwidRegions"};
    test::TempDir dir;
};

TEST_F(StoreTest, SavingBeforeAnyImportCreatesNothing) {
    // A defined but never-imported table makes the save return false, and no file appears.
    EXPECT_FALSE(saveOwidData(data, dir.file("a.xml")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("a.xml")));
}

TEST_F(StoreTest, SaveHeaderOnlyImportAndLoadBringBackEveryRow) {
    importFile(dataFile("owid-2021-excerpt.csv"));
    ASSERT_TRUE(regions.findKey({Value(std::string("France"))}));
    linkOwidDataToRegion(data, regions);
    EXPECT_EQ(data.rowCount(), 7);  // the link shows one region; the save writes them all
    const auto imported = test::allRows(data);
    ASSERT_EQ(imported.size(), 64u);
    // The save writes all 64 rows even though the link shows only France's 7.
    ASSERT_TRUE(saveOwidData(data, dir.file("owid.xml")));

    // A CSV holding just the header empties both tables, so the later load must bring every row
    // back by itself.
    writeText(dir.file("header.csv"),
              test::splitLines(readText(dataFile("owid-2021-excerpt.csv")))[0] + "\n");
    importFile(dir.file("header.csv"));
    EXPECT_EQ(data.rowCount(), 0);
    EXPECT_EQ(regions.rowCount(), 0);

    loadOwidData(data, dir.file("owid.xml"));
    rebuildRegionTable(regions, data);
    EXPECT_EQ(regions.rowCount(), 10);
    EXPECT_EQ(data.fieldCount(), 59);
    // The load also restores the Region;Date order, not only the rows.
    EXPECT_EQ(data.indexFieldNames(), "Region;Date");
    EXPECT_EQ(test::allRows(data), imported);  // every field of every row of every region
}

TEST_F(StoreTest, LoadsIntoAClosedTableAndKeepsTheTablesSettings) {
    importFile(dataFile("owid-2024-excerpt.csv"));
    ASSERT_TRUE(saveOwidData(data, dir.file("owid.xml")));
    // The load has to create the fields and the order of the target table itself.
    Table fresh("cdsOwidData");  // no fields, no order: as before any import
    loadOwidData(fresh, dir.file("owid.xml"));
    EXPECT_EQ(fresh.indexFieldNames(), "Region;Date");
    EXPECT_EQ(test::allRows(fresh), test::allRows(data));
}

TEST_F(StoreTest, ALoadAcceptsWhiteSpaceCommentsAndOtherFieldsInThePacket) {
    importFile(dataFile("owid-2021-excerpt.csv"));
    std::string xml = data.toXml();
    // An extra field the data table has no use for, and pretty-printing.
    const auto fieldsEnd = xml.find("</FIELDS>");
    // Declares a field the data table lacks; the load must ignore both the declaration and its
    // values.
    xml.insert(fieldsEnd, R"(<FIELD attrname="Extra" fieldtype="i4"/>)");
    std::string pretty;
    // Puts a line break, a comment and an indent before each row element. <ROWDATA also starts
    // with "<ROW", so it is excluded.
    for (size_t i = 0; i < xml.size(); ++i) {
        if (xml.compare(i, 4, "<ROW") == 0 && xml.compare(i, 8, "<ROWDATA") != 0)
            pretty += "\n  <!-- r -->\n  ";
        pretty += xml[i];
    }
    const auto firstRow = pretty.find("<ROW ");
    // firstRow + 4 lies just after "<ROW", so the first row gains an Extra attribute.
    pretty.insert(firstRow + 4, " Extra=\"7\"");
    pretty += "\n<?after it?>\n";
    writeText(dir.file("pretty.xml"), pretty);
    const auto before = test::allRows(data);
    // A different import first, so the load visibly has to restore the 2021 rows.
    importFile(dataFile("owid-2024-excerpt.csv"));
    loadOwidData(data, dir.file("pretty.xml"));
    EXPECT_EQ(test::allRows(data), before);
}

TEST_F(StoreTest, ARefusedLoadLeavesThePreviousDataIntact) {
    importFile(dataFile("owid-2021-excerpt.csv"));
    ASSERT_TRUE(saveOwidData(data, dir.file("columns.xml")));
    const std::string columns = readText(dir.file("columns.xml"));
    // Packets saved a row per element, as earlier versions saved them, load too.
    const std::string good = data.toXml(PacketLayout::Rows);
    importFile(dataFile("owid-2024-excerpt.csv"));

    // A missing file is reported with its path in quotes.
    expectLoadFails(dir.file("missing.xml"), "Cannot open file \"" + dir.file("missing.xml") + "\".");
    writeText(dir.file("text.xml"), "This is not XML at all\n");
    expectLoadFails(dir.file("text.xml"), "Invalid XML data packet");
    writeText(dir.file("empty.xml"), "");
    expectLoadFails(dir.file("empty.xml"), "Invalid XML data packet");
    writeText(dir.file("other.xml"), "<?xml version=\"1.0\"?><html><body>hi</body></html>");
    expectLoadFails(dir.file("other.xml"), "Invalid XML data packet: no DATAPACKET element");
    // A CSV file is not a packet either.
    expectLoadFails(dataFile("owid-2021-excerpt.csv"), "Invalid XML data packet");

    // The region table's packet lacks most fields of the data table.
    saveRegionTable(regions, dir.file("regions.xml"));
    expectLoadFails(dir.file("regions.xml"), "The file \"" + dir.file("regions.xml") +
                                                 "\" lacks the field 'Date' of the global data table");
    // One field missing.
    std::string lacking = good;
    // Removes the Stringency field declaration from its start through its closing "/>".
    const auto at = lacking.find("<FIELD attrname=\"Stringency\"");
    lacking.erase(at, lacking.find("/>", at) + 2 - at);
    writeText(dir.file("lacking.xml"), lacking);
    expectLoadFails(dir.file("lacking.xml"), "The file \"" + dir.file("lacking.xml") +
                                                 "\" lacks the field 'Stringency' of the global data table");

    // Cut short anywhere: in the head, in a row, between rows, before the end.
    for (const size_t cut : {size_t{10}, good.find("<ROWDATA") + 3, good.find("<ROWDATA") + 9,
                             good.size() / 2, good.find("/><ROW", good.size() / 2) + 2,
                             good.find("</ROWDATA>"), good.find("</DATAPACKET>") + 5, good.size() - 1}) {
        SCOPED_TRACE(cut);
        writeText(dir.file("cut.xml"), good.substr(0, cut));
        expectLoadFails(dir.file("cut.xml"), "Invalid XML data packet");
    }

    // A document type declaration, with or without entities, is refused; nothing is expanded.
    const std::string dtd =
        "<?xml version=\"1.0\"?><!DOCTYPE DATAPACKET [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b "
        "\"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]>";
    writeText(dir.file("dtd.xml"), dtd + good.substr(good.find("<DATAPACKET")));
    expectLoadFails(dir.file("dtd.xml"),
                    "Invalid XML data packet: document type declarations are not accepted");
    std::string entity = good;
    // The 8 characters of Region=" are skipped, so the entity reference starts the first row's
    // Region value.
    const auto region = entity.find("Region=\"") + 8;
    entity.insert(region, "&b;");
    writeText(dir.file("entity.xml"), entity);
    // With no declaration allowed, &b; is an unknown entity and is reported as such.
    expectLoadFails(dir.file("entity.xml"), "Invalid XML data packet: unknown entity '&b;'");

    // Bad values and stray content.
    std::string badValue = good;
    // Offset 17 is the length of CumulativeCases=", so the first character of the first row's
    // value becomes x; rows are numbered from 1.
    badValue.replace(badValue.find("CumulativeCases=\"") + 17, 1, "x");
    writeText(dir.file("value.xml"), badValue);
    expectLoadFails(dir.file("value.xml"), "Invalid XML data packet: row 1 has the invalid value");
    std::string unknown = good;
    unknown.insert(unknown.find("<ROW ") + 4, " Nobody=\"1\"");
    writeText(dir.file("unknown.xml"), unknown);
    expectLoadFails(dir.file("unknown.xml"),
                    "Invalid XML data packet: row 1 has a value for the unknown field 'Nobody'");
    // An element after the closing DATAPACKET tag must be refused, not appended as a row.
    std::string after = good + "<ROW/>";
    writeText(dir.file("after.xml"), after);
    expectLoadFails(dir.file("after.xml"), "Invalid XML data packet: content after the end of DATAPACKET");
    std::string text = good;
    text.insert(text.find("<ROW "), "stray");
    writeText(dir.file("stray.xml"), text);
    expectLoadFails(dir.file("stray.xml"), "Invalid XML data packet: text inside ROWDATA");

    // The same faults in a packet saved a column per element.
    const auto column = [&](const std::string& field) {
        // 20 covers the 18 characters of <COLUMN attrname=" and the closing ">, so the result is
        // where the field's first value starts.
        return columns.find("<COLUMN attrname=\"" + field + "\">") + 20 + field.size();
    };
    // Each fault edits a fresh copy of the column-layout packet.
    const auto edited = [&](size_t at, size_t erase, const std::string& insert) {
        return std::string(columns).replace(at, erase, insert);
    };
    // Values in a column are separated by line breaks, so inserting a line break adds a value. A
    // digit put in front of ROWS raises the count, so the first column, ISO_Code, runs short.
    // Removing the Stringency column moves Population into its place.
    const std::vector<std::pair<std::string, std::string>> faults = {
        {columns.substr(0, column("Region") + 5), "Invalid XML data packet: the file ends inside COLUMNDATA"},
        {columns.substr(0, columns.find("</COLUMNDATA>") + 4), "Invalid XML data packet: the file ends inside COLUMNDATA"},
        {columns.substr(0, columns.find("</DATAPACKET>") + 5), "Invalid XML data packet: the file ends before the end of DATAPACKET"},
        {edited(column("CumulativeCases"), 0, "x"), "Invalid XML data packet: row 1 has the invalid value 'x"},
        {edited(column("Region"), 0, "&b;"), "Invalid XML data packet: unknown entity '&b;'"},
        {edited(column("Region"), 0, "<!-- a note -->"), "Invalid XML data packet: the COLUMN of field 'Region' holds something other than text"},
        {edited(column("Region"), 0, "\n"), "Invalid XML data packet: the COLUMN of field 'Region' holds more values than ROWS"},
        {edited(columns.find("\n<COLUMN attrname=\"Date\""), 0, "stray"), "Invalid XML data packet: text inside COLUMNDATA"},
        {edited(columns.find("ROWS=\"") + 6, 0, "1"), "Invalid XML data packet: the COLUMN of field 'ISO_Code' holds fewer values than ROWS"},
        {edited(columns.find("\n<COLUMN attrname=\"Stringency\""),
                columns.find("\n<COLUMN attrname=\"Population\"") - columns.find("\n<COLUMN attrname=\"Stringency\""), ""),
         "Invalid XML data packet: COLUMN 44 is for 'Population', not for field 'Stringency'"},
        {columns + "<ROW/>", "Invalid XML data packet: content after the end of DATAPACKET"},
    };
    for (const auto& [packet, message] : faults) {
        SCOPED_TRACE(message);
        writeText(dir.file("fault.xml"), packet);
        expectLoadFails(dir.file("fault.xml"), message);
    }
    // The column layout and the row layout must load to the same 64 rows.
    Table loaded("cdsOwidData");
    loadOwidData(loaded, dir.file("columns.xml"));
    writeText(dir.file("rows.xml"), good);
    Table loadedRows("cdsOwidData");
    loadOwidData(loadedRows, dir.file("rows.xml"));
    EXPECT_EQ(test::allRows(loaded), test::allRows(loadedRows));
    EXPECT_EQ(loaded.rowCount(), 64);
}

TEST_F(StoreTest, SavesTheRegionTable) {
    importFile(dataFile("owid-2021-excerpt.csv"));
    saveRegionTable(regions, dir.file("regions.xml"));
    Table back("back");
    back.loadFromXml(dir.file("regions.xml"));
    EXPECT_EQ(back.fieldCount(), 22);
    EXPECT_EQ(back.rowCount(), 10);
    Table closed("closed");
    // Saving a closed table throws Error rather than writing a file.
    EXPECT_THROW(saveRegionTable(closed, dir.file("x.xml")), Error);
}

TEST_F(StoreTest, ALargePacketLoadsWholeAndCutShortFails) {
    // Large enough for the reader to split ROWDATA between two threads.
    const auto lines = test::splitLines(readText(dataFile("owid-2021-excerpt.csv")));
    std::string csv = lines[0] + "\n";
    const int copies = 1400;
    for (int k = 0; k < copies; ++k) {
        for (size_t i = 1; i < lines.size(); ++i) {
            std::string line = lines[i];
            // c2 and c3 are the second and third commas, so " k" is appended to the location. For
            // example, France becomes "France 3" in copy 3, which keeps the copies apart as
            // distinct regions.
            const auto c2 = line.find(',', line.find(',') + 1);
            const auto c3 = line.find(',', c2 + 1);
            line.insert(c3, " " + std::to_string(k));
            csv += line + "\n";
        }
    }
    writeText(dir.file("big.csv"), csv);
    importFile(dir.file("big.csv"));
    data.cancelRange();
    // 1400 copies of 64 rows give 89600 rows.
    ASSERT_EQ(data.rowCount(), copies * 64);
    // Saved a column per element, as the program saves it, and a row per element, as earlier
    // versions did: both large enough for two threads (the columns by their 5 million cells, in
    // several blocks).
    ASSERT_TRUE(saveOwidData(data, dir.file("big-columns.xml")));
    data.saveToXml(dir.file("big.xml"), PacketLayout::Rows);
    // 17u << 20 is 17 MiB and 4u << 20 is 4 MiB; the loads below are only meaningful if the files
    // are at least that large.
    ASSERT_GT(std::filesystem::file_size(dir.file("big.xml")), 17u << 20);
    ASSERT_GT(std::filesystem::file_size(dir.file("big-columns.xml")), 4u << 20);
    const auto imported = test::allRows(data);

    Table loaded("cdsOwidData");
    loadOwidData(loaded, dir.file("big.xml"));
    EXPECT_EQ(test::allRows(loaded), imported);
    Table loadedColumns("cdsOwidData");
    loadOwidData(loadedColumns, dir.file("big-columns.xml"));
    EXPECT_EQ(test::allRows(loadedColumns), imported);

    // Columns: before every column a comment that holds a column's text, which a thread whose
    // block starts before it takes for a column: the columns stay as they are.
    {
        std::string columns = readText(dir.file("big-columns.xml"));
        for (size_t at = columns.find("\n<COLUMN "); at != std::string::npos;
             at = columns.find("\n<COLUMN ", at + 60)) {
            columns.insert(at, "<!-- <COLUMN attrname=\"ISO_Code\">XX</COLUMN> -->");
        }
        writeText(dir.file("commented-columns.xml"), columns);
        Table reloaded("cdsOwidData");
        loadOwidData(reloaded, dir.file("commented-columns.xml"));
        EXPECT_EQ(test::allRows(reloaded), imported);
        const std::string good = readText(dir.file("big-columns.xml"));
        for (const size_t cut : {good.size() / 2 + 3, good.size() * 3 / 4, good.size() - 20}) {
            writeText(dir.file("cut.xml"), good.substr(0, cut));
            expectLoadFails(dir.file("cut.xml"), "Invalid XML data packet");
        }
        std::string bad = good;
        // The first value sits on the tag's own line, so the "?" placed at the start of the next
        // line falls in row 2's value.
        bad.insert(bad.find("\n", bad.find("<COLUMN attrname=\"NewCases\"")) + 1, "?");
        writeText(dir.file("bad.xml"), bad);
        expectLoadFails(dir.file("bad.xml"), "Invalid XML data packet: row 2 has the invalid value '?");
        // Two bad values, in NewCases and in the last column, which a thread may read first: the
        // message is the first one's.
        const size_t last = bad.rfind("<COLUMN attrname=\"");
        const std::string lastName = bad.substr(last + 18, bad.find('"', last + 18) - last - 18);
        ASSERT_NE(lastName, "NewCases");
        bad.insert(bad.find("\n", last) + 1, "?");
        const size_t at = good.find("\n", good.find("<COLUMN attrname=\"NewCases\"")) + 1;
        // Row 2's original NewCases text runs up to the next line break or tag, and the expected
        // message quotes it after the "?".
        const std::string line = good.substr(at, good.find_first_of("\n<", at) - at);
        writeText(dir.file("bad.xml"), bad);
        expectLoadFails(dir.file("bad.xml"), "Invalid XML data packet: row 2 has the invalid value '?" +
                                                 line + "' for field 'NewCases'");
    }

    const std::string good = readText(dir.file("big.xml"));
    // A comment between two rows that holds a row's text: the rows stay as they are.
    std::string commented = good;
    // The comment is placed mid-file, in the second half, where a thread's block may start.
    commented.insert(commented.find("<ROW ", commented.size() / 2),
                     "<!-- <ROW ISO_Code=\"XX\"/> <ROW/> -->");
    writeText(dir.file("commented.xml"), commented);
    Table reloaded("cdsOwidData");
    loadOwidData(reloaded, dir.file("commented.xml"));
    EXPECT_EQ(test::allRows(reloaded), imported);

    for (const size_t cut : {good.size() / 2 + 3, good.size() * 3 / 4, good.size() - 20}) {
        writeText(dir.file("cut.xml"), good.substr(0, cut));
        expectLoadFails(dir.file("cut.xml"), "Invalid XML data packet");
    }
    std::string bad = good;
    // The bad value lies in the last quarter; the row number is not computed here, so only the
    // message's start is checked.
    bad.replace(bad.find("NewCases=\"", bad.size() * 3 / 4) + 10, 1, "?");
    writeText(dir.file("bad.xml"), bad);
    expectLoadFails(dir.file("bad.xml"), "Invalid XML data packet: row ");

    // A second bad value, in a block before: its row (counted from the file's row elements) is named.
    const size_t early = bad.find("NewCases=\"", bad.size() / 4) + 10;
    bad.replace(early, 1, "?");
    const size_t rowData = bad.find("<ROWDATA");
    int row = 0;
    // Counts the row elements from the first one after ROWDATA up to the bad value; the row
    // holding it is counted too, so the count is its 1-based row number.
    for (size_t at = bad.find("<ROW ", rowData); at < early; at = bad.find("<ROW ", at + 1)) ++row;
    const std::string value = bad.substr(early, bad.find('"', early) - early);
    writeText(dir.file("bad.xml"), bad);
    expectLoadFails(dir.file("bad.xml"), "Invalid XML data packet: row " + std::to_string(row) +
                                             " has the invalid value '" + value + "' for field 'NewCases'");

    // A row element left open just before a block of 4 MB starts: where it is malformed is named.
    std::string open = good;
    // Finds the first row that starts at least 4 MiB past ROWDATA; the previous row must end in
    // "/>", as the ASSERT checks.
    const size_t next = open.find("<ROW ", rowData + (size_t{4} << 20));
    ASSERT_EQ(open.compare(next - 2, 2, "/>"), 0);
    // Erasing that "/>" leaves the previous row open, and the error must name the offset where the
    // "/>" stood.
    open.erase(next - 2, 2);
    writeText(dir.file("open.xml"), open);
    expectLoadFails(dir.file("open.xml"),
                    "Invalid XML data packet: malformed ROW element at offset " + std::to_string(next - 2));
}

}  // namespace
}  // namespace morvane
