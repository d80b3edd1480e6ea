#pragma once

namespace corvana {

class AppContainer;

// Registers the licences of the bundled fonts with the container and loads the fonts (Inter as
// the application font, the Material icon font for glyphs). Run once, before the first screen.
void installBundledAssets(AppContainer& container);

} // namespace corvana
