#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/column_memory.h"

namespace morvane {

/// Types of table fields.
enum class FieldType {
    Int32,     ///< 32-bit signed integer
    Int64,     ///< 64-bit signed integer
    Double,    ///< real
    Currency,  ///< real shown as money (4 decimals)
    Date,      ///< whole days since 30 December 1899
    DateTime,  ///< days since 30 December 1899 with a day fraction
    String     ///< fixed-size single-byte text (size = maximum length)
};

/// One field of a table.
struct FieldDef {
    std::string name;
    FieldType type = FieldType::Double;
    int size = 0;              ///< maximum length of a String field
    std::string displayLabel;  ///< empty: the name
    int displayDigits = 0;     ///< significant digits when shown as text; 0: 15
    int displayWidth = 10;     ///< characters
    bool visible = true;

    const std::string& label() const { return displayLabel.empty() ? name : displayLabel; }
};

/// A cell value: null, integer (Int32, Int64), real (Double, Currency, Date, DateTime) or text.
using Value = std::variant<std::monostate, int64_t, double, std::string>;

/// A named index definition: an ordered field list, ascending or descending.
struct IndexDef {
    std::string name;
    std::vector<std::string> fields;
    bool descending = false;
};

/// The attribute name a field has in the ROW elements of an XML data packet: the field name when
/// it is a plain XML name, else with every other byte written as "_xHH_".
std::string rowAttributeName(std::string_view name);

/// How an XML data packet holds its rows; the reader takes either, recognised from the content.
enum class PacketLayout {
    /// A ROW element per row, a cell per attribute named after its field: `<ROWDATA><ROW
    /// Day="20200526" Cases="12"/>...</ROWDATA>`, null cells left out.
    Rows,
    /// A COLUMN element per field, in field order, with the field's cells one per line (an empty
    /// line for a null): `<COLUMNDATA ROWS="5" REPEATS="1"><COLUMN attrname="Cases">12\n*3\n
    /// </COLUMN>...</COLUMNDATA>`. With REPEATS="1" (as the writer writes it) a line "*N" stands
    /// for N more of the line before it, where that is shorter, and a text's own leading '*' is
    /// written "&#42;"; without it every line stands for itself. Much smaller than Rows (a
    /// provider's file of 98 MB saves as 16.5 MB), and read much faster, a column at a time.
    Columns,
};

/// The in-memory table: typed fields, ordered rows with a null state per cell, a current-row
/// cursor, an order (sort field list or a selected index), master-detail range, change
/// notifications for views and XML packets. Rows are stored by column; the visible order is a
/// permutation kept up to date on every change.
///
/// Threads: a table belongs to one thread at a time, and its const functions are not safe to call
/// from two threads at once in general. Those that look at rows (rowCount, position, eof, bof,
/// value, isNull, valueAt, asInteger, asFloat, asString) first put rows posted while the views
/// were suspended in their place (a lazy step that writes the order, the master-detail range and
/// the cursor), and subscribe() writes the list of views (as does ending a Subscription). When no
/// suspension is in force every change leaves the table in order, and then the const functions
/// other than subscribe() only read: concurrent calls to them are safe as long as no thread changes
/// the table (moving the cursor is a change), suspends its views or subscribes meanwhile. Anything
/// else needs the callers to take turns.
class Table {
public:
    enum class State { Inactive, Browse, Insert, Edit };
    /// What changed, for views.
    enum class Change { Layout, Reset, RowChanged, CursorMoved };
    using Listener = std::function<void(Change, int position)>;

    explicit Table(std::string name = {});
    ~Table();
    Table(const Table&) = delete;
    Table& operator=(const Table&) = delete;

    const std::string& name() const;

    // --- schema (only while the table is closed) ---
    void setFields(std::vector<FieldDef> fields);
    int addField(FieldDef field);
    int fieldCount() const;
    const FieldDef& field(int index) const;
    FieldDef& fieldDef(int index);  ///< label, digits, width and visibility may change at any time
    /// -1 when there is no such field (names compare case-insensitively).
    int fieldIndex(std::string_view name) const;
    /// Throws Error "Field '<name>' not found" when there is no such field.
    int requireField(std::string_view name) const;

    // --- life cycle ---
    void open();   ///< create empty from the field list (keeps rows if already open)
    void close();  ///< drops the rows; the order and index definitions stay
    bool isOpen() const;
    void emptyTable();  ///< removes every row; keeps the order
    State state() const;

    // --- rows in the current order (positions 0 .. rowCount()-1, within the detail range) ---
    int rowCount() const;
    int position() const;  ///< cursor; -1 when there is no row
    bool eof() const;      ///< true after next() past the last row or when empty
    bool bof() const;
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int position);

    /// Starts a new row buffer after the cursor (insert) or at the end (append); all cells null.
    void insert();
    void append();
    /// Starts editing the current row.
    void edit();
    /// Stores the buffer; the row takes its place in the current order and becomes current.
    void post();
    /// Drops the buffer.
    void cancel();
    /// Appends and posts a whole row (values in field order; fewer values leave the rest null).
    void appendRecord(std::span<const Value> values);
    void appendRecord(std::initializer_list<Value> values);
    /// Deletes the current row.
    void deleteRow();

    // --- cell access on the current row (or the buffer while inserting/editing) ---
    Value value(int field) const;
    Value value(std::string_view field) const;
    bool isNull(int field) const;
    void setValue(int field, Value v);  ///< converts to the field's type; needs Insert/Edit
    void setValue(std::string_view field, Value v);
    void setNull(int field);
    int64_t asInteger(int field) const;     ///< null reads 0
    double asFloat(int field) const;        ///< null reads 0
    std::string asString(int field) const;  ///< null reads ""

    /// Cell access by position in the current order (no cursor move).
    Value valueAt(int position, int field) const;
    /// The text of a String field's cell at a position, without a copy: empty for null. It stays
    /// valid until the table changes.
    std::string_view textAt(int position, int field) const;

    // --- order ---
    /// Orders by a field list such as "Region;Date" (ascending); empty: insertion order.
    void setIndexFieldNames(std::string_view names);
    const std::string& indexFieldNames() const;
    const std::vector<IndexDef>& indexDefs() const;
    void addIndex(IndexDef def);
    /// Selects a named index; "" returns to the sort field list. Throws Error when unknown.
    void setIndexName(std::string_view name);
    const std::string& indexName() const;
    /// The fields the rows are ordered by while open, the first key first (empty: as stored).
    const std::vector<int>& orderFields() const;

    /// Finds the first row whose leading key fields of the current order equal the values;
    /// moves the cursor there and returns true, or leaves it and returns false.
    bool findKey(std::span<const Value> keys);
    bool findKey(std::initializer_list<Value> keys);

    // --- master-detail range: only rows whose fields equal the values are visible ---
    void setRange(std::vector<std::string> fields, std::vector<Value> values);
    void cancelRange();

    // --- row filter: only rows the filter passes are visible ---
    class Row;
    /// Decides whether a row is visible; called with rows in any order, it must not change the table.
    using RowFilter = std::function<bool(const Row&)>;
    /// Shows only the rows the filter passes (an empty filter: every row), within the range. The
    /// cursor, rowCount(), positions, valueAt() and findKey() then see only those rows, as every
    /// view, navigator and search over the positions does. Rows posted, loaded or taken over later
    /// are filtered as well; an edited row that no longer passes goes out of sight. The current
    /// row stays current when it passes, else the first visible row becomes current; views get a
    /// Reset. A new field list (setFields, addField, a packet or copy with other fields) drops the
    /// filter, which reads cells by field index. A table with no filter pays nothing for this.
    void setFilter(RowFilter filter);
    /// True while a filter is set.
    bool isFiltered() const;

    // --- views ---
    class Subscription;
    class ViewSuspension;
    /// Subscribes a view: `listener` hears of every change until the returned handle is destroyed
    /// or reset. Views only watch, so a const table takes them as well.
    [[nodiscard]] Subscription subscribe(Listener listener) const;
    void disableControls();  ///< suspends notifications (nestable); ViewSuspension pairs it for a scope
    void enableControls();   ///< resumes them; a Reset goes out when the last suspension ends
    bool controlsDisabled() const;

    // --- copies and packets ---
    /// Replaces fields and rows with those of another table (as a provider would).
    void copyFrom(const Table& other);
    /// Writes fields and all rows (in storage order) as an XML data packet.
    void saveToXml(const std::string& path, PacketLayout layout = PacketLayout::Rows) const;
    std::string toXml(PacketLayout layout = PacketLayout::Rows) const;
    /// Replaces fields and rows with those of a packet; throws Error on a malformed packet.
    void loadFromXml(const std::string& path);
    void loadFromXmlText(std::string_view xml);
    /// The fields a packet's METADATA defines, checked as a load checks them; `packetHead` is the
    /// packet text up to its ROWDATA or COLUMNDATA, closed (rows are not looked at). Throws Error ("Invalid XML
    /// data packet: ...") as a load does.
    static std::vector<FieldDef> packetFields(std::string_view packetHead);

    /// Takes over the fields and rows of `other` without copying them (a staging table filled on a
    /// worker thread, a freshly loaded packet); `other` is left closed, with its fields. This table keeps
    /// its name, order settings, index definitions and listeners; its range is cancelled; views get
    /// a Layout notification.
    void takeRowsFrom(Table& other);
    /// Moves the rows of `other` (same field names and types, in the same order) behind this
    /// table's rows (a block parsed on another thread); `other` is left open and empty, its storage
    /// kept for the next block. Reserve this table's rows ahead (BulkAppender's expectedRows) to
    /// avoid regrowth. The moved rows take their place in this table's order; the first row becomes
    /// current; views get a Reset.
    void appendRowsFrom(Table& other);

private:
    struct Impl;
    friend class PacketWriter;  ///< reads the stored cells (packet_writer.cpp)
    struct Views;   ///< the listeners; shared with the subscriptions, which may outlive the table

    /// Stored cells of one field in storage order; only the vector of the field's kind is used.
    struct Column {
        ColumnVector<int32_t> i32;       ///< Int32
        ColumnVector<int64_t> i64;       ///< Int64
        ColumnVector<double> real;       ///< Double, Currency, Date, DateTime
        ColumnVector<std::string> text;  ///< String
        ColumnVector<uint8_t> null;      ///< per stored row: 1 when the cell is null
    };
    /// The stored columns (storage order) for the packet writer.
    const std::vector<Column>& storedColumns() const;
    /// Per stored row: deleted but not yet dropped from storage.
    const std::vector<bool>& deletedRows() const;
    /// Replaces fields and rows at once and re-applies this table's order (packets, copies).
    void adopt(std::vector<FieldDef> fields, std::vector<Column> columns, size_t rowCount);

    std::unique_ptr<Impl> d;

public:
    // --- bulk path (imports and packet readers) ---
    /// Appends many rows with typed cell writes: no Value variants, no per-row ordering or
    /// notification. The table must be open and not editing; its views are suspended
    /// (disableControls) from construction until finish(). Rows are filled one at a time: addRow()
    /// starts a row with every cell null, the setters fill cells of that row. finish() (also run by
    /// the destructor) places the rows in the table's order with one sort (none when they came in
    /// order), makes the first row current and resumes the views.
    class BulkAppender {
    public:
        /// expectedRows reserves storage up front (an estimate is fine; untouched reserve costs no
        /// resident memory).
        explicit BulkAppender(Table& table, size_t expectedRows = 0);
        ~BulkAppender();
        BulkAppender(const BulkAppender&) = delete;
        BulkAppender& operator=(const BulkAppender&) = delete;

        /// Adds `rows` rows at once, all null, for writers that fill parts of them side by side
        /// (on threads of their own) straight in this table's storage, with no copy. Before any
        /// part is written, sizeColumns(k, parts) must have run for every k (each thread may take
        /// its share); then part() gives each writer its rows. finish() takes all `rows` into the
        /// table's order; a row no part filled stays null.
        struct PartsTag {};
        static constexpr PartsTag kInParts{};
        BulkAppender(Table& table, size_t rows, PartsTag);
        /// Sizes the k-th of `parts` shares of the columns for the rows added in parts.
        void sizeColumns(size_t k, size_t parts);
        /// Sizes one column for the rows added in parts: for writers that fill a field at a time,
        /// each sizing its field just before (while its cells are still in the processor's cache).
        void sizeColumn(int field);
        /// Sizes one column as sizeColumn does, but leaves a number field's new cells and null
        /// flags unwritten: for a writer that then writes every one of them in place (realCells,
        /// integerCells, nullFlags), or fails.
        void sizeColumnUnwritten(int field);
        /// An appender of the rows [from, from + count) of those `rowsInParts` added: addRow()
        /// starts them in turn and throws Error past the last; its finish() places nothing
        /// (rowsInParts' does). Appenders of parts that do not overlap may run side by side.
        BulkAppender(const BulkAppender& rowsInParts, size_t from, size_t count);

        /// For a reader of one field at a time over the rows of a part: the row that the setters
        /// write next is the part's `row`-th (from 0); throws Error past the part's rows.
        void moveToRow(size_t row) {
            if (row >= m_capacity) throwPastPart();
            m_rows = row + 1;
        }
        /// The cells of a Double, Currency, Date or DateTime (realCells) or an Int64 (integerCells)
        /// field, and any field's null flags, for the rows of a part (from its first), after
        /// sizeColumns: for a reader that writes a field's values in place (whole days in a date
        /// field), clearing their null flags itself.
        double* realCells(int field) { return (*m_columns)[static_cast<size_t>(field)].real.data() + m_base; }
        int64_t* integerCells(int field) { return (*m_columns)[static_cast<size_t>(field)].i64.data() + m_base; }
        uint8_t* nullFlags(int field) { return (*m_columns)[static_cast<size_t>(field)].null.data() + m_base; }
        /// Gives the `count` rows after the part's `row`-th (from 0) its cell and null state in
        /// `field`, after sizeColumns; throws Error past the part's rows.
        void repeatCell(int field, size_t row, size_t count);

        /// Starts a new row, all cells null.
        void addRow() {
            if (m_rows == m_capacity) grow();
            ++m_rows;
        }
        /// Drops the row being filled (e.g. when one of its cells failed to convert).
        void dropRow();
        /// Rows appended so far.
        size_t rows() const { return m_rows; }
        /// The table's fields (columns).
        size_t columnCount() const { return m_columns->size(); }

        /// Integer fields (Int32 throws Error "Value out of range" beyond 32 bits); on a real field
        /// the value is stored as a double.
        void setInt(int field, int64_t v) {
            Column& c = (*m_columns)[static_cast<size_t>(field)];
            const size_t r = m_base + m_rows - 1;
            switch (m_kinds[static_cast<size_t>(field)]) {
                case 0:
                    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
                        throwOutOfRange();
                    c.i32[r] = static_cast<int32_t>(v);
                    break;
                case 1:
                    c.i64[r] = v;
                    break;
                case 2:
                    c.real[r] = static_cast<double>(v);
                    break;
                default:
                    setTextSlow(field, v);
                    return;
            }
            c.null[r] = false;
        }
        /// Real, currency, date (whole days kept) and date-time fields.
        void setReal(int field, double v) {
            Column& c = (*m_columns)[static_cast<size_t>(field)];
            const size_t r = m_base + m_rows - 1;
            if (m_kinds[static_cast<size_t>(field)] != 2) return setRealSlow(field, v);
            c.real[r] = m_dates[static_cast<size_t>(field)] ? floorDay(v) : v;
            c.null[r] = false;
        }
        /// String fields: cut to the field's size; an empty text stays null.
        void setText(int field, std::string_view v);

        /// Places the rows in order, resumes the views. Idempotent.
        void finish();

    private:
        friend class Table;
        /// appendRowsFrom: the columns already hold `rows` more rows.
        void adoptAppended(size_t rows) {
            m_rows = rows;
            m_capacity = rows;
        }
        void grow();
        /// Keeps one mapping for the columns of `total` stored rows while they are sized.
        void reserveFor(size_t total);
        void setTextSlow(int field, int64_t v);
        void setRealSlow(int field, double v);
        static double floorDay(double v);
        [[noreturn]] static void throwOutOfRange();
        [[noreturn]] static void throwPastPart();

        Table& m_table;
        std::vector<Table::Column>* m_columns;
        std::vector<uint8_t> m_kinds;  ///< 0 Int32, 1 Int64, 2 real, 3 text
        std::vector<uint8_t> m_dates;  ///< 1 for Date fields (whole days)
        std::vector<int> m_sizes;
        size_t m_base = 0;      ///< stored rows before the first appended one
        size_t m_rows = 0;      ///< rows appended
        size_t m_capacity = 0;  ///< appended rows the columns hold room for
        bool m_finished = false;
        bool m_isPart = false;  ///< writes a part of an appender's rows: cannot grow
        std::unique_ptr<column_memory::Reservation> m_reservation;  ///< until finish()
    };
};

/// One stored row as a row filter sees it: its cells by field index, whatever the cursor.
class Table::Row {
public:
    /// The cell as Table::value returns it; throws Error for a field index out of range.
    Value value(int field) const;
    bool isNull(int field) const;

private:
    friend class Table;
    friend struct Table::Impl;
    Row(const Impl& table, int32_t row) noexcept : m_table(&table), m_row(row) {}

    const Impl* m_table;
    int32_t m_row;
};

/// A view's subscription to a table's changes (Table::subscribe). Move-only: the listener is
/// removed when the handle is destroyed, reset or assigned over, whichever of the table and the
/// handle goes first (a handle that outlives its table does nothing).
class Table::Subscription {
public:
    Subscription() noexcept = default;
    Subscription(Subscription&& other) noexcept;
    Subscription& operator=(Subscription&& other) noexcept;
    Subscription(const Subscription&) = delete;
    Subscription& operator=(const Subscription&) = delete;
    ~Subscription();

    /// Removes the listener now; nothing when it is already gone.
    void reset() noexcept;
    /// True while the listener is subscribed to a live table.
    bool active() const noexcept;

private:
    friend class Table;
    Subscription(std::weak_ptr<Views> views, int id) noexcept;

    std::weak_ptr<Views> m_views;
    int m_id = 0;
};

/// Suspends a table's views for a scope and resumes them on every way out of it, as
/// QSignalBlocker does for signals: disableControls() on construction, enableControls() when
/// destroyed. Suspensions nest; the views get one Reset when the last one ends, if anything
/// changed meanwhile.
class Table::ViewSuspension {
public:
    explicit ViewSuspension(Table& table);
    /// Resumes the views (which may run their listeners). When the scope is left by an exception,
    /// a failure while resuming is dropped so that the first exception goes on; otherwise it
    /// propagates.
    ~ViewSuspension() noexcept(false);
    ViewSuspension(const ViewSuspension&) = delete;
    ViewSuspension& operator=(const ViewSuspension&) = delete;

    /// Resumes the views before the scope ends; the destructor then does nothing.
    void resume();

private:
    Table* m_table;
    int m_exceptions;  ///< exceptions in flight when the suspension began
};

}  // namespace morvane
