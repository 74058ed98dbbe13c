/*
 * Checks the conversion between time_t and DOS date and time in both directions, with the zone
 * fixed to UTC and the TZ variable put back at the end.
 */
#include "zip_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(ZipTimeTest, DosDateAndTimeInLocalTime)
{
    const char *kept = std::getenv("TZ");
    // Copied because setenv may invalidate the pointer that getenv returned.
    std::string saved = kept ? kept : "";
    setenv("TZ", "UTC0", 1);
    tzset();
    struct tm when = {};
    when.tm_year = 2004 - 1900;
    when.tm_mon = 2;
    when.tm_mday = 5;
    when.tm_hour = 14;
    when.tm_min = 7;
    when.tm_sec = 9;
    time_t t = mktime(&when);
    unsigned date, time;
    time_to_dos(t, date, time);
    // Year from 1980, month and day are packed as 24 * 512 + 3 * 32 + 5 = 12389; the time is 14 *
    // 2048 + 7 * 32 + 9 / 2 = 28900.
    EXPECT_EQ(date, 12389u);
    EXPECT_EQ(time, 28900u);
    EXPECT_EQ(dos_to_time(date, time), t - 1) << "seconds are kept in steps of two";
    when.tm_year = 1979 - 1900;
    time_to_dos(mktime(&when), date, time);
    // 1979 is one year before the DOS epoch, and -1 in the seven-bit year field reads as 127.
    EXPECT_EQ(date >> 9, 127u);
    if (kept)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}
