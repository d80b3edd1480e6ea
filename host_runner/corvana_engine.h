/* The interface between the Windows host program and the application library (data\app.so):
 * the library exports one C function, corvana_engine_interface, that returns a table of the
 * engine operations the host program uses. Plain C so either side may be built by any
 * compiler; window handles and message parameters travel as integers of pointer size. */
#ifndef CORVANA_ENGINE_H
#define CORVANA_ENGINE_H

#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CORVANA_ENGINE_ENTRY_POINT "corvana_engine_interface"
/* Raised whenever the table below changes; the host refuses a library with another version. */
#define CORVANA_ENGINE_INTERFACE_VERSION 1u

typedef struct CorvanaEngine CorvanaEngine;
typedef struct CorvanaView CorvanaView;

/* Where the application lives and what it was started with. The strings stay valid while the
 * engine exists. */
typedef struct CorvanaProject {
    const wchar_t* applicationLibrary; /* the library that exports this interface */
    const wchar_t* assetDirectory;
    const wchar_t* unicodeDataFile;
    int argumentCount;
    const char* const* arguments; /* UTF-8, the program name left out */
} CorvanaProject;

typedef void (*CorvanaFrameCallback)(void* context);

typedef struct CorvanaEngineInterface {
    uint32_t version;
    /* Reopens the library's own standard output and error after the host gave the process a new
     * console. */
    void (*resyncOutputStreams)(void);
    /* Null when the engine cannot start. */
    CorvanaEngine* (*createEngine)(const CorvanaProject* project);
    /* Shuts the engine down and destroys its view. */
    void (*destroyEngine)(CorvanaEngine* engine);
    /* Creates the engine's single view with a size in physical pixels and runs the application;
     * null on failure. The view belongs to the engine. Its window is created hidden and
     * without a parent; the host makes it a child of the top-level window. */
    CorvanaView* (*createView)(CorvanaEngine* engine, int width, int height);
    /* The view's native window (an HWND). */
    uintptr_t (*viewWindow)(CorvanaView* view);
    /* Offers one message of the top-level window; nonzero when the engine handled it, with the
     * window procedure's result in *result. */
    int (*handleTopLevelMessage)(CorvanaEngine* engine, uintptr_t window, uint32_t message, uintptr_t wparam,
                                 intptr_t lparam, intptr_t* result);
    void (*reloadSystemFonts)(CorvanaEngine* engine);
    /* Registers the native plug-in with this name; nonzero when the library knows it. */
    int (*registerPlugin)(CorvanaEngine* engine, const char* name);
    /* Calls back once, on the thread of the message loop, after the next frame is drawn. */
    void (*setNextFrameCallback)(CorvanaEngine* engine, CorvanaFrameCallback callback, void* context);
    /* Draws a frame now, also while the window is hidden. */
    void (*forceRedraw)(CorvanaView* view);
} CorvanaEngineInterface;

typedef const CorvanaEngineInterface* (*CorvanaEngineInterfaceFunction)(void);

#ifdef __cplusplus
}
#endif

#endif
