#include "core/table.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/table_impl.h"

namespace morvane {

void Table::Impl::notify(Change change, int position) {
    if (suspended > 0) {
        changedWhileSuspended = true;
        return;
    }
    if (listeners.empty()) return;
    // A listener may add or remove listeners.
    const auto copy = listeners;
    for (const auto& entry : copy) entry.second(change, position);
}

// ---------------------------------------------------------------------------------------------

Table::Table(std::string name) : d(std::make_unique<Impl>(std::move(name))) {}

Table::~Table() = default;

const std::string& Table::name() const {
    return d->name;
}

int Table::addListener(Listener listener) {
    const int id = d->nextListenerId++;
    d->listeners.emplace_back(id, std::move(listener));
    return id;
}

void Table::removeListener(int id) {
    std::erase_if(d->listeners, [id](const auto& entry) { return entry.first == id; });
}

void Table::disableControls() {
    ++d->suspended;
}

void Table::enableControls() {
    if (d->suspended == 0) return;
    if (--d->suspended > 0) return;
    if (d->active) d->settle();
    if (d->changedWhileSuspended) {
        d->changedWhileSuspended = false;
        d->notify(Change::Reset, d->active ? d->pos : -1);
    }
}

bool Table::controlsDisabled() const {
    return d->suspended > 0;
}

}  // namespace morvane
