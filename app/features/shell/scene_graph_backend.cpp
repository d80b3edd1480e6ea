#include "scene_graph_backend.h"

#include "platform/logging/log_categories.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace corvana {

namespace {

bool userChoseBackend() {
    return qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QMLSCENE_DEVICE") ||
           qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
}

// The renderer string of a throw-away OpenGL context, or empty when none can be made.
QString probeGlRenderer() {
    QOpenGLContext context;
    if (!context.create()) return {};
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface)) return {};
    const auto* name = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QString renderer = name ? QString::fromLatin1(name) : QString();
    context.doneCurrent();
    return renderer;
}

} // namespace

bool isSoftwareRasteriser(const QString& glRenderer) {
    static constexpr const char* names[] = {"llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe"};
    for (const char* name : names) {
        if (glRenderer.contains(QLatin1String(name), Qt::CaseInsensitive)) return true;
    }
    return false;
}

SceneGraphBackend sceneGraphBackendFor(const QString& glRenderer, bool userChose) {
    if (userChose) return SceneGraphBackend::Platform;
    // No OpenGL at all: Qt Quick would fail to draw; the software renderer always can.
    if (glRenderer.isEmpty() || isSoftwareRasteriser(glRenderer)) return SceneGraphBackend::Software;
    return SceneGraphBackend::Platform;
}

SceneGraphBackend applySceneGraphBackend() {
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    // Direct3D and Metal: the platform's own backend, which has its own processor fallback.
    return SceneGraphBackend::Platform;
#else
    const bool userChose = userChoseBackend();
    const QString renderer = userChose ? QString() : probeGlRenderer();
    const SceneGraphBackend backend = sceneGraphBackendFor(renderer, userChose);
    if (backend == SceneGraphBackend::Software) {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        qCInfo(lcUi) << "Drawing with the software renderer; OpenGL renderer:"
                     << (renderer.isEmpty() ? QStringLiteral("none") : renderer);
    } else if (!userChose) {
        qCInfo(lcUi) << "Drawing through OpenGL on" << renderer;
    }
    return backend;
#endif
}

} // namespace corvana
