// The bulk path: BulkAppender, and moving whole row sets between tables.

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

#include "core/table_impl.h"
#include "core/text.h"
#include "core/utf8.h"

namespace morvane {

namespace {
// Rows added to every column at once when the appender runs out of room.
constexpr size_t kBulkBlock = 4096;

}  // namespace

// Posts a modified edit buffer or cancels an unmodified one, settles pending ordering, and
// disables controls until finish() enables them again. Each field's kind, date flag and size is
// copied into the appender's own vectors, and the setters read those copies.
Table::BulkAppender::BulkAppender(Table& table, size_t expectedRows)
    : m_table(table), m_columns(&table.d->columns) {
    Impl& d = *table.d;
    d.requireActive();
    d.checkBrowseMode();
    d.settle();
    table.disableControls();
    const size_t n = d.fields.size();
    m_kinds.resize(n);
    m_dates.resize(n);
    m_sizes.resize(n);
    for (size_t f = 0; f < n; ++f) {
        m_kinds[f] = static_cast<uint8_t>(d.kinds[f]);
        m_dates[f] = d.types[f] == FieldType::Date;
        m_sizes[f] = d.sizes[f];
    }
    // seq has one entry per storage row, so the base counts rows that are marked deleted but not
    // yet dropped.
    m_base = d.seq.size();
    // Reserving changes only vector capacity, never size, so no rows are sized yet. For example,
    // 1000 stored rows and expectedRows 500 reserve 1500 cells and 1500 null flags per column.
    m_capacity = 0;
    if (expectedRows > 0) {
        const size_t total = m_base + expectedRows;
        reserveFor(total);
        for (size_t f = 0; f < n; ++f) {
            Column& c = d.columns[f];
            withCells(c, d.kinds[f], [total](auto& cells) { cells.reserve(total); });
            c.null.reserve(total);
        }
    }
}

// Counts every row as added and as capacity at once. The columns are sized later through
// sizeColumns or sizeColumn, and part appenders built from this one each cover a slice of these
// rows.
Table::BulkAppender::BulkAppender(Table& table, size_t rows, PartsTag) : BulkAppender(table) {
    m_rows = rows;
    m_capacity = rows;
    reserveFor(m_base + rows);
}

// Adds up the bytes needed to hold total cells, counting only the vectors whose capacity falls
// short. Each null flag counts as one byte. For example, a column of 8-byte cells with capacity
// 100 and total 1000 adds footprint(8000) plus footprint(1000). The new reservation replaces any
// earlier one and lives until finish() resets it.
void Table::BulkAppender::reserveFor(size_t total) {
    const Impl& d = *m_table.d;
    size_t bytes = 0;
    for (size_t f = 0; f < d.columns.size(); ++f) {
        const Column& c = d.columns[f];
        withCells(c, d.kinds[f], [&bytes, total](const auto& cells) {
            if (cells.capacity() < total) bytes += column_memory::footprint(total * sizeof(cells[0]));
        });
        if (c.null.capacity() < total) bytes += column_memory::footprint(total);
    }
    m_reservation = std::make_unique<column_memory::Reservation>(bytes);
}

// A part shares the owner's columns and cached field data, and its base is shifted by from.
// m_finished starts true, so its destructor never resizes or renumbers anything; only the owner
// finishes. The check is written so that it cannot wrap around: with owner capacity 10, from 8 and
// count 3, 3 > 10 - 8 throws. A part of a part is rejected as well.
Table::BulkAppender::BulkAppender(const BulkAppender& owner, size_t from, size_t count)
    : m_table(owner.m_table),
      m_columns(owner.m_columns),
      m_kinds(owner.m_kinds),
      m_dates(owner.m_dates),
      m_sizes(owner.m_sizes),
      m_base(owner.m_base + from),
      m_capacity(count),
      m_finished(true),
      m_isPart(true) {
    if (owner.m_isPart || from > owner.m_capacity || count > owner.m_capacity - from)
        throw Error("Rows beyond those added");
}

// Sizes the columns k, k+parts, k+2*parts and so on, so that calls with every k from 0 to parts-1
// cover each column once. For example, with 5 columns and parts 2, k=0 sizes 0, 2 and 4, and k=1
// sizes 1 and 3.
void Table::BulkAppender::sizeColumns(size_t k, size_t parts) {
    for (size_t f = k; f < m_columns->size(); f += parts) sizeColumn(static_cast<int>(f));
}

void Table::BulkAppender::sizeColumn(int field) {
    const size_t total = m_base + m_capacity;
    const size_t f = static_cast<size_t>(field);
    Column& c = (*m_columns)[f];
    withCells(c, m_table.d->kinds[f], [total](auto& cells) { cells.resize(total); });
    // New rows start null, so a cell that is never set reads as null.
    c.null.resize(total, true);
}

void Table::BulkAppender::sizeColumnUnwritten(int field) {
    const size_t f = static_cast<size_t>(field);
    // Text columns always take the ordinary sizing path.
    if (m_table.d->kinds[f] == Kind::Text) return sizeColumn(field);
    const size_t total = m_base + m_capacity;
    Column& c = (*m_columns)[f];
    const column_memory::CellsLeftUnwritten unwritten;
    withCells(c, m_table.d->kinds[f], [total](auto& cells) { cells.resize(total); });
    // These new null flags are value-initialised rather than set to true as in sizeColumn, so a
    // cell left unset here is not marked null.
    c.null.resize(total);
}

void Table::BulkAppender::repeatCell(int field, size_t row, size_t count) {
    // Keeps row and the count rows after it inside this appender's capacity. For example, with
    // capacity 10 and row 6, a count of 3 passes (rows 7 to 9) and a count of 4 throws.
    if (row >= m_capacity || count > m_capacity - row - 1) throwPastPart();
    const size_t f = static_cast<size_t>(field);
    repeatCells((*m_columns)[f], m_table.d->kinds[f], m_base + row, m_base + row + 1, count);
}

Table::BulkAppender::~BulkAppender() {
    try {
        finish();
    } catch (...) {
        // finish() only fails on allocation; the destructor must not throw.
    }
}

// Only an owner can grow, by kBulkBlock rows at a time, and the added rows start null. For
// example, base 100 and capacity 4096 resize every column to 8292 rows.
void Table::BulkAppender::grow() {
    if (m_isPart) throwPastPart();
    Impl& d = *m_table.d;
    const size_t size = m_base + m_capacity + kBulkBlock;
    for (size_t f = 0; f < d.columns.size(); ++f) {
        Column& c = d.columns[f];
        withCells(c, d.kinds[f], [size](auto& cells) { cells.resize(size); });
        c.null.resize(size, true);
    }
    m_capacity += kBulkBlock;
}

void Table::BulkAppender::dropRow() {
    // Does nothing before any row has been added.
    if (m_rows == 0) return;
    const size_t r = m_base + m_rows - 1;
    for (size_t f = 0; f < m_columns->size(); ++f) {
        Column& c = (*m_columns)[f];
        c.null[r] = true;
        // Swapping with an empty string releases the buffer, where clear() would keep it.
        if (m_kinds[f] == 3) std::string().swap(c.text[r]);
    }
    --m_rows;
}

void Table::BulkAppender::setText(int field, std::string_view v) {
    const size_t f = static_cast<size_t>(field);
    if (m_kinds[f] != 3) {
        // Not a string field: convert as a cell write would.
        const Value converted = convertValue(Value(std::string(v)), m_table.d->types[f], m_sizes[f]);
        if (const auto* i = std::get_if<int64_t>(&converted)) return setInt(field, *i);
        if (const auto* x = std::get_if<double>(&converted)) return setReal(field, *x);
        return;
    }
    Column& c = (*m_columns)[f];
    // Writes to the most recently added row, so at least one row must have been added.
    const size_t r = m_base + m_rows - 1;
    const int size = m_sizes[f];
    v = cutToFieldSize(v, size);
    // Text that is empty after cutting is stored as null, so empty text and null cannot be told
    // apart.
    if (v.empty()) {
        c.null[r] = true;
        c.text[r].clear();
        return;
    }
    c.text[r].assign(v.data(), v.size());
    c.null[r] = false;
}

void Table::BulkAppender::setTextSlow(int field, int64_t v) {
    setText(field, integerText(v));
}

void Table::BulkAppender::setRealSlow(int field, double v) {
    const size_t f = static_cast<size_t>(field);
    if (m_kinds[f] == 3) return setText(field, realText(v, std::chars_format::fixed));
    // An integer field takes a whole real only, as a cell write does.
    const Value converted = convertValue(Value(v), m_table.d->types[f], m_sizes[f]);
    // std::get throws std::bad_variant_access if the conversion yields anything other than an
    // integer.
    setInt(field, std::get<int64_t>(converted));
}

double Table::BulkAppender::floorDay(double v) {
    if (!std::isfinite(v)) throw Error("Invalid date value");
    return std::floor(v);
}

void Table::BulkAppender::throwOutOfRange() {
    throw Error(kOutOfRange);
}

void Table::BulkAppender::throwPastPart() {
    throw Error("More rows than the part holds");
}

// Runs once. It trims the columns from the grown capacity down to the rows actually added: for
// example, 10 stored rows grown to 4106 with 3 added leaves 13. It then gives each new row a fresh
// sequence number in row order, marks the new rows live, and appends them to the order.
void Table::BulkAppender::finish() {
    if (m_finished) return;
    m_finished = true;
    m_reservation.reset();
    Impl& d = *m_table.d;
    const size_t total = m_base + m_rows;
    for (size_t f = 0; f < d.columns.size(); ++f) {
        Column& c = d.columns[f];
        withCells(c, d.kinds[f], [total](auto& cells) { cells.resize(total); });
        c.null.resize(total);
    }
    d.seq.resize(total);
    for (size_t r = m_base; r < total; ++r) d.seq[r] = d.nextSeq++;
    d.deleted.resize(total, false);

    // The new rows wait at the end of the order; one sort (if they are out of order) and one merge.
    const size_t oldCount = d.order.size();
    // Grows geometrically: appendRowsFrom adds block after block.
    if (d.order.capacity() < oldCount + m_rows)
        d.order.reserve(std::max(oldCount + m_rows, 2 * d.order.capacity()));
    for (size_t r = m_base; r < total; ++r) d.order.push_back(static_cast<int32_t>(r));
    if (!d.keyFields.empty() && m_rows > 0) {
        const auto less = [&d](int32_t a, int32_t b) { return d.rowLess(a, b); };
        const auto middle = d.order.begin() + static_cast<ptrdiff_t>(oldCount);
        if (!std::is_sorted(middle, d.order.end(), less)) std::sort(middle, d.order.end(), less);
        // Merges only when the first new row sorts before the last old one. For example, old keys
        // 1, 4, 9 and new keys 2, 5 merge, while new keys 10, 12 need no merge.
        if (oldCount > 0 && less(*middle, *(middle - 1)))
            std::inplace_merge(d.order.begin(), middle, d.order.end(), less);
    }
    // After the sort and merge the whole order is sorted, so no later settle work is pending.
    d.sortedCount = d.order.size();
    d.pendingCursorRow = -1;
    d.recomputeRange();
    d.rangeStale = false;
    const int n = d.count();
    // The cursor always returns to the first visible row, with bof set.
    d.pos = n > 0 ? 0 : -1;
    d.bof = true;
    d.eof = n == 0;
    // Adding no rows leaves the flag as it was.
    if (m_rows > 0) d.changedWhileSuspended = true;
    m_table.enableControls();
}

// Moves every live row and the field definitions of other into this table through adopt. other is
// left inactive, with fresh empty columns and no range. Passing the table itself does nothing.
void Table::takeRowsFrom(Table& other) {
    if (&other == this) return;
    Impl& src = *other.d;
    src.requireActive();
    src.checkBrowseMode();
    if (src.deletedCount > 0) {
        // Compacts the storage first so the columns hold live rows only.
        std::vector<bool> deleted = src.deleted;
        for (Column& c : src.columns) {
            dropDeleted(c.i32, deleted);
            dropDeleted(c.i64, deleted);
            dropDeleted(c.real, deleted);
            dropDeleted(c.text, deleted);
            dropDeleted(c.null, deleted);
        }
    }
    // seq is not compacted, so it still counts deleted rows: for example, 10 stored rows with 3
    // deleted gives 7.
    const size_t rows = src.seq.size() - src.deletedCount;
    std::vector<FieldDef> fields = src.fields;
    std::vector<Column> columns = std::move(src.columns);
    src.columns.clear();
    src.active = false;
    src.state = State::Inactive;
    src.setupColumns();
    src.clearStorage(true);
    src.clearRange();
    d->adopt(std::move(fields), std::move(columns), rows);
}

// Fields must match in count, in name (ignoring case) and in kind, in the same order; types and
// sizes are not compared. The source's live rows go after the destination's rows, text is moved
// rather than copied, and the source stays active but empty.
void Table::appendRowsFrom(Table& other) {
    if (&other == this) return;
    Impl& src = *other.d;
    Impl& dst = *d;
    src.requireActive();
    dst.requireActive();
    src.checkBrowseMode();
    if (src.fields.size() != dst.fields.size()) throw Error("The tables' fields do not match");
    for (size_t f = 0; f < src.fields.size(); ++f) {
        if (!equalsIgnoreCase(src.fields[f].name, dst.fields[f].name) || src.kinds[f] != dst.kinds[f])
            throw Error("The tables' fields do not match");
    }
    if (src.deletedCount > 0) {
        const std::vector<bool> deleted = src.deleted;
        for (Column& c : src.columns) {
            dropDeleted(c.i32, deleted);
            dropDeleted(c.i64, deleted);
            dropDeleted(c.real, deleted);
            dropDeleted(c.text, deleted);
            dropDeleted(c.null, deleted);
        }
    }
    const size_t rows = src.seq.size() - src.deletedCount;
    // Built after the source has been compacted. It posts or cancels the destination's edit and
    // records the destination's storage row count as the base for the appended rows.
    BulkAppender out(*this);  // checks and suspends the views; places the rows at the end
    for (size_t f = 0; f < dst.columns.size(); ++f) {
        Column& to = dst.columns[f];
        Column& from = src.columns[f];
        // All five cell vectors are appended for every column, whatever its kind.
        to.i32.insert(to.i32.end(), from.i32.begin(), from.i32.end());
        to.i64.insert(to.i64.end(), from.i64.begin(), from.i64.end());
        to.real.insert(to.real.end(), from.real.begin(), from.real.end());
        to.text.insert(to.text.end(), std::make_move_iterator(from.text.begin()),
                       std::make_move_iterator(from.text.end()));
        to.null.insert(to.null.end(), from.null.begin(), from.null.end());
    }
    out.adoptAppended(rows);
    src.clearStorage(false);
    // Runs after the source storage is cleared, so the source's range and filter list describe no
    // rows.
    src.recomputeRange();
    out.finish();
}

}  // namespace morvane
