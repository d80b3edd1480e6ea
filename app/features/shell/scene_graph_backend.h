#pragma once

#include <QString>

namespace corvana {

// How the windows draw. Without a graphics processor, OpenGL runs on a software rasteriser
// (Mesa's llvmpipe and friends), which repaints and re-uploads the whole window for every
// video frame on the processor; Qt's own software renderer repaints only what changed and
// presents on the thread that received the frame, several frames sooner.
enum class SceneGraphBackend { Platform, Software };

// True for the OpenGL renderer names of Mesa's and others' processor-only rasterisers.
bool isSoftwareRasteriser(const QString& glRenderer);

// The backend for a machine whose OpenGL reports glRenderer (empty when no OpenGL context
// could be made). A user who chose a backend through Qt's environment keeps it.
SceneGraphBackend sceneGraphBackendFor(const QString& glRenderer, bool userChose);

// Probes OpenGL once and applies the choice; call after the application object exists and
// before the first window is created. Returns what was applied.
SceneGraphBackend applySceneGraphBackend();

} // namespace corvana
