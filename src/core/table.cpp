/*
 * Implements the table's view plumbing: listener notification, nestable suspension of views, and
 * the subscription and suspension handles. Listeners live in a shared Views object that
 * subscriptions hold weakly, so a handle outliving its table removes nothing. While suspended,
 * changes only set a flag; ending the last suspension settles an active table and sends one Reset.
 */
#include "core/table.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <utility>

#include "core/table_impl.h"

namespace morvane {

void Table::Impl::notify(Change change, int position) {
    if (suspended > 0) {
        changedWhileSuspended = true;
        return;
    }
    if (views->listeners.empty()) return;
    // A listener may add or remove listeners.
    const auto copy = views->listeners;
    // Looping over the copy keeps the iteration valid when a listener changes the list; one
    // removed mid-loop still hears this change, one added does not.
    for (const auto& entry : copy) entry.second(change, position);
}

// ---------------------------------------------------------------------------------------------

Table::Table(std::string name) : d(std::make_unique<Impl>(std::move(name))) {}

Table::~Table() = default;

const std::string& Table::name() const {
    return d->name;
}

Table::Subscription Table::subscribe(Listener listener) const {
    const int id = d->views->nextId++;
    d->views->listeners.emplace_back(id, std::move(listener));
    return Subscription(d->views, id);
}

void Table::disableControls() {
    ++d->suspended;
}

void Table::enableControls() {
    // An unmatched call is ignored, so the count never drops below zero.
    if (d->suspended == 0) return;
    if (--d->suspended > 0) return;
    if (d->active) d->settle();
    if (d->changedWhileSuspended) {
        d->changedWhileSuspended = false;
        // An inactive table reports position -1.
        d->notify(Change::Reset, d->active ? d->pos : -1);
    }
}

bool Table::controlsDisabled() const {
    return d->suspended > 0;
}

// --- subscriptions ---

Table::Subscription::Subscription(std::weak_ptr<Views> views, int id) noexcept
    : m_views(std::move(views)), m_id(id) {}

// The moved-from handle keeps no views and id 0, so active() is false and its reset removes
// nothing.
Table::Subscription::Subscription(Subscription&& other) noexcept
    : m_views(std::move(other.m_views)), m_id(std::exchange(other.m_id, 0)) {}

Table::Subscription& Table::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        m_views = std::move(other.m_views);
        m_id = std::exchange(other.m_id, 0);
    }
    return *this;
}

Table::Subscription::~Subscription() {
    reset();
}

void Table::Subscription::reset() noexcept {
    if (const std::shared_ptr<Views> views = m_views.lock()) {
        const int id = m_id;
        std::erase_if(views->listeners, [id](const auto& entry) { return entry.first == id; });
    }
    m_views.reset();
    m_id = 0;
}

bool Table::Subscription::active() const noexcept {
    return m_id != 0 && !m_views.expired();
}

// --- suspensions ---

Table::ViewSuspension::ViewSuspension(Table& table)
    : m_table(&table), m_exceptions(std::uncaught_exceptions()) {
    table.disableControls();
}

Table::ViewSuspension::~ViewSuspension() noexcept(false) {
    // A count of uncaught exceptions above the one at construction means the scope is being left
    // by an exception.
    if (std::uncaught_exceptions() <= m_exceptions) {
        resume();
        return;
    }
    try {
        resume();
    } catch (...) {
        // Unwinding already: the exception that ended the scope is the one to report.
    }
}

void Table::ViewSuspension::resume() {
    // Clearing m_table first makes resume idempotent, so the destructor does nothing after an
    // explicit call.
    Table* table = std::exchange(m_table, nullptr);
    if (table) table->enableControls();
}

}  // namespace morvane
