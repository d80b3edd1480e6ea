#pragma once

class QQmlApplicationEngine;

namespace corvana {

class AppContainer;

// Registers the font licence, loads the bundled font and starts the user interface bound to
// `container`. Returns false when the root view could not be created.
bool startApplication(AppContainer& container, QQmlApplicationEngine& engine);

} // namespace corvana
