#pragma once

#include "models/connection_history.h"
#include "models/saved_device.h"
#include "services/records/record_watch.h"

#include <QObject>

#include <functional>

namespace corvana {

// The current scope's list of one record kind as an observable value: loading until the
// database is open, then the list after every change, or the reason it could not be read.
template <typename T>
class WatchedRecordList {
public:
    explicit WatchedRecordList(std::function<void()> announce) : m_announce(std::move(announce)) {}

    const RecordList<T>& state() const { return m_state; }

    void setLoading() {
        m_watch.reset();
        set(RecordList<T>::loading());
    }
    void setFailed(const QString& error) {
        m_watch.reset();
        set(RecordList<T>::failed(error));
    }
    template <typename Repository>
    void follow(Repository& repository, const QString& serverKey) {
        m_watch = repository.watch(serverKey, [this](const RecordList<T>& list) { set(list); });
    }

private:
    void set(RecordList<T> next) {
        m_state = std::move(next);
        m_announce();
    }

    std::function<void()> m_announce;
    RecordList<T> m_state = RecordList<T>::loading();
    RecordWatch m_watch;
};

class AddressBookList : public QObject, public WatchedRecordList<SavedDevice> {
    Q_OBJECT
public:
    explicit AddressBookList(QObject* parent = nullptr)
        : QObject(parent), WatchedRecordList<SavedDevice>([this] { Q_EMIT changed(); }) {}
Q_SIGNALS:
    void changed();
};

class HistoryList : public QObject, public WatchedRecordList<HistoryEntry> {
    Q_OBJECT
public:
    explicit HistoryList(QObject* parent = nullptr)
        : QObject(parent), WatchedRecordList<HistoryEntry>([this] { Q_EMIT changed(); }) {}
Q_SIGNALS:
    void changed();
};

} // namespace corvana
