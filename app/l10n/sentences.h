#pragma once

#include <QString>

// Every user-visible sentence with a variable part. Pure functions: same input, same text.
namespace corvana::S {

// "Session ended · {name} · {duration} · {route}"
QString summary(const QString& name, const QString& duration, const QString& route);
// "Imported {n} device{s}." (only 1 is singular)
QString imported(qint64 count);
// "Connected {n} time{s} before" (only 1 is singular)
QString previousCount(qint64 count);
// "Connect to {id}", the ID as given.
QString connectTo(const QString& deviceId);
// "Version {version} · Build {build}"
QString version(const QString& version, const QString& buildNumber);
// "Input channel · Pings received: {pings} · Pongs received: {pongs}"
QString pingCounts(qint64 pings, qint64 pongs);
// The label of a session phase, by its exact name; anything unknown reads "Ready".
QString phaseLabel(const QString& phaseName);
// The short label of a session message, by the first keyword rule that matches (case ignored).
QString errorLabel(const QString& message);
// "Online", "Connecting", "Registering", "Reconnecting" or "Offline", by the status name.
QString signalingStatusLabel(const QString& statusName);
// "Direct", "Relayed" or "Route unavailable", by the route name.
QString routeLabel(const QString& routeName);

} // namespace corvana::S
