// Process-wide values that the kitchen display fills at start-up.
#pragma once

#include "platform/Log.h"

// [basic] VIP_SMS of config.ini: send pick-up notices by SMS.
extern int g_nVipSms;
// [basic] MERGE_PRINT of config.ini: one printout per order instead of per dish.
extern int g_nMergePrint;
// The program's logger, "pos".
extern log4cplus::Logger g_Logger;
