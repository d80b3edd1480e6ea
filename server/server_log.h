#pragma once

#include <QLoggingCategory>

// The server's log: warnings by default, more with QT_LOGGING_RULES="corvana.server.debug=true".
Q_DECLARE_LOGGING_CATEGORY(lcServer)
