#pragma once

#include "models/async_value.h"
#include "services/records/local_database.h"

#include <QObject>

#include <exception>
#include <functional>
#include <memory>
#include <vector>

namespace corvana {

// A running watch of a record list. Destroying it cancels the subscription.
using RecordWatch = std::unique_ptr<QObject>;

template <typename T>
using RecordList = AsyncValue<std::vector<T>>;

// Delivers `list()` at once and again after every change under `prefix`; a failing list is
// delivered as a failed value.
template <typename T>
RecordWatch watchRecords(LocalDatabase& db, const QString& prefix, std::function<std::vector<T>()> list,
                         std::function<void(const RecordList<T>&)> listener) {
    auto context = std::make_unique<QObject>();
    auto deliver = [list = std::move(list), listener = std::move(listener)] {
        try {
            listener(RecordList<T>::available(list()));
        } catch (const std::exception& e) {
            listener(RecordList<T>::failed(QString::fromUtf8(e.what())));
        }
    };
    db.changes(prefix, context.get(), deliver);
    deliver();
    return context;
}

} // namespace corvana
