/*
 * Defines shared settings, initially zero, and initialises logging before fetching the logger.
 */
#include "brenvolt/core/AppGlobals.h"

#include "platform/Log.h"

int g_nVipSms = 0;
int g_nMergePrint = 0;
log4cplus::Logger g_Logger = (logging::Initialize(), log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("pos")));
