/*
 * Gives the server's log category its definition and default threshold.
 */
#include "server_log.h"

Q_LOGGING_CATEGORY(lcServer, "corvana.server", QtWarningMsg)
