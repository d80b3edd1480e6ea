#include "log_categories.h"

Q_LOGGING_CATEGORY(lcSignaling, "corvana.signaling", QtWarningMsg)
Q_LOGGING_CATEGORY(lcSession, "corvana.session", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRtc, "corvana.rtc", QtWarningMsg)
Q_LOGGING_CATEGORY(lcRecords, "corvana.records", QtWarningMsg)
Q_LOGGING_CATEGORY(lcDesktop, "corvana.desktop", QtWarningMsg)
Q_LOGGING_CATEGORY(lcUi, "corvana.ui", QtWarningMsg)
