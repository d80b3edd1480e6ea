/*
 * Checks which scene graph backend is picked for a renderer name and a flag saying whether the
 * user chose one. The table drives sceneGraphBackendFor with plain values, so no graphics driver
 * is needed. The last test calls applySceneGraphBackend, which takes its input from the process
 * environment.
 */
#include "features/shell/scene_graph_backend.h"

#include <QTest>

using corvana::SceneGraphBackend;

class SceneGraphBackendTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void choice_data() {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("userChose");
        QTest::addColumn<SceneGraphBackend>("expected");
        const auto software = SceneGraphBackend::Software;
        const auto platform = SceneGraphBackend::Platform;
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << false << software;
        QTest::newRow("softpipe") << "softpipe" << false << software;
        QTest::newRow("classic swrast") << "Mesa DRI swrast" << false << software;
        QTest::newRow("gallium software rasterizer") << "Software Rasterizer" << false << software;
        QTest::newRow("no OpenGL") << "" << false << software;
        QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false << platform;
        // This hardware renderer also mentions LLVM, as does the virtual GPU row below, so
        // matching on that word alone would wrongly select software.
        QTest::newRow("AMD") << "AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0)" << false << platform;
        QTest::newRow("virtual GPU") << "SVGA3D; build: RELEASE;  LLVM;" << false << platform;
        QTest::newRow("virgl") << "virgl (Intel(R) Iris(R) Xe Graphics)" << false << platform;
        // The same renderer string gives Software in the first row; the user's choice alone turns
        // the result into Platform.
        QTest::newRow("user chose, llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true << platform;
        QTest::newRow("user chose, no OpenGL") << "" << true << platform;
    }
    void choice() {
        QFETCH(QString, renderer);
        QFETCH(bool, userChose);
        QFETCH(SceneGraphBackend, expected);
        QCOMPARE(corvana::sceneGraphBackendFor(renderer, userChose), expected);
    }

    // A backend named in Qt's environment is left alone, without probing OpenGL.
    void environmentChoiceIsKept() {
        // The variable must be set before the call, which reads it from the environment.
        qputenv("QT_QUICK_BACKEND", "opengl");
        QCOMPARE(corvana::applySceneGraphBackend(), SceneGraphBackend::Platform);
        qunsetenv("QT_QUICK_BACKEND");
    }
};

QTEST_GUILESS_MAIN(SceneGraphBackendTest)
#include "tst_scene_graph_backend.moc"
