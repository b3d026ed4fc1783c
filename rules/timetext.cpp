/*
 * Formats a millisecond count as an eight-byte hh:mm:ss clock string.
 */
#include "rules/timetext.h"

#include <cstdio>

QByteArray TimeText(int64_t ms)
{
    if (ms < 0)
        ms = 0;
    // 90061000 ms gives 25 % 24 = 1 hour, 1501 % 60 = 1 minute and 90061 % 60 = 1 second, so
    // 01:01:01.
    const int hours = int((ms / 3600000) % 24);
    const int minutes = int((ms / 60000) % 60);
    const int seconds = int((ms / 1000) % 60);
    char text[9];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", hours, minutes, seconds);
    return QByteArray(text, 8);
}
