#pragma once

#include <QObject>

#include <memory>

namespace corvana {

class AppContainer;
class Clipboard;
class ConnectionGate;
class FileDialogRequests;
class LaunchAtLogin;

// Builds the view model of each records page (Address Book, Recent, the recent strip on Home,
// Settings and its host capabilities card) for the page that asks, owned by that page: a page
// shown again starts with fresh screen state, and work that ends after it has gone reports to
// nobody. Holds what the pages share: the connection gate and the window's file dialogs.
class RecordsScreens : public QObject {
    Q_OBJECT
    Q_PROPERTY(QObject* fileDialogs READ fileDialogs CONSTANT)
public:
    RecordsScreens(AppContainer& container, Clipboard& clipboard, QObject* parent = nullptr);
    ~RecordsScreens() override;

    QObject* fileDialogs() const;
    // The window's file dialogs, as the records services were given them.
    std::shared_ptr<FileDialogRequests> fileDialogRequests() const { return m_fileDialogs; }

    Q_INVOKABLE QObject* addressBook(QObject* page);
    Q_INVOKABLE QObject* recent(QObject* page);
    Q_INVOKABLE QObject* recentStrip(QObject* page);
    Q_INVOKABLE QObject* settings(QObject* page);
    Q_INVOKABLE QObject* hostCapabilities(QObject* page);

private:
    AppContainer& m_container;
    Clipboard& m_clipboard;
    ConnectionGate* m_gate;
    std::shared_ptr<FileDialogRequests> m_fileDialogs;
    std::unique_ptr<LaunchAtLogin> m_launchAtLogin;
};

} // namespace corvana
