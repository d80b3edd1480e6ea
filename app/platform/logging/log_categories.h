#pragma once

#include <QLoggingCategory>

// One category per subsystem. Only warnings and worse are on by default; QT_LOGGING_RULES turns
// more on, e.g. QT_LOGGING_RULES="corvana.session.debug=true". Nothing here ever carries a
// password, key, credential, TURN secret, SDP or candidate above debug.
Q_DECLARE_LOGGING_CATEGORY(lcSignaling)
Q_DECLARE_LOGGING_CATEGORY(lcSession)
Q_DECLARE_LOGGING_CATEGORY(lcRtc)
Q_DECLARE_LOGGING_CATEGORY(lcRecords)
Q_DECLARE_LOGGING_CATEGORY(lcDesktop)
Q_DECLARE_LOGGING_CATEGORY(lcUi)
