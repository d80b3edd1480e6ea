#pragma once

#include "counter_painter.h"

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

// The busy screen at the high preset through the impairment test bed (host and viewer in
// network namespaces of their own, joined through a gateway): a clean run, 1 % and 5 % random
// loss, and a 3 Mbit/s limit on the host's sending path. Each run is a fresh session of two
// processes of this program (see session_role.h); the impairment starts once the stream runs.
// Per run: fps, p50/p95/p99 latency, freezes per minute, total and longest frozen time, and
// what the host sent. Then the bitrate's adaptation: a 2 Mbit/s limit for 20 s, lifted for 30 s,
// with the host's rate second by second. `only` names the runs to make (all when empty).
// {"skipped": reason} when the bed cannot be built (not root).
nlohmann::json impairedRuns(const QString& displayName, const CounterPainter& painter, const QStringList& only = {});

// The bed's goals from impairedRuns()' figures: at 1 % loss p95 at most 1.5 × the clean run's
// and no freeze over 500 ms; under the 3 Mbit/s limit p95 at most 150 ms after its first 5 s.
nlohmann::json impairedGoals(const nlohmann::json& runs);
