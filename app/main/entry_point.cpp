#include "entry_point.h"

#include "features/shell/bundled_assets.h"
#include "features/shell/scene_graph_backend.h"
#include "features/shell/ui_entries.h"
#include "providers/app_container.h"

#include <QQmlApplicationEngine>
#include <QQuickStyle>

namespace corvana {

bool startApplication(AppContainer& container, QQmlApplicationEngine& engine) {
    applySceneGraphBackend();
    installBundledAssets(container);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    // Signaling, the session and the history recorder run before any screen reads them, or a
    // request arriving early would be lost or a session left unrecorded.
    container.startServices();

    // QML sees typed controllers, not the container: each is a singleton of the Corvana module.
    auto* entries = new UiEntries(container);
    entries->install(engine);
    engine.load(QUrl(QStringLiteral("qrc:/Corvana/features/shell/Main.qml")));
    return !engine.rootObjects().isEmpty();
}

} // namespace corvana
