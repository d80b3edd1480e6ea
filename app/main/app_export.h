/*
 * Makes a marked function visible outside the shared library on each platform.
 */
#pragma once

#if defined(_WIN32)
#define CORVANA_APP_EXPORT __declspec(dllexport)
#else
#define CORVANA_APP_EXPORT __attribute__((visibility("default")))
#endif
