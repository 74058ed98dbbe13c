/*
 * Writes whole byte runs, and packs local time into two 16-bit MS-DOS fields and back.
 */
#include "zip_bytes.h"

#include <cerrno>

#include "error.h"
#include "zip_assert.h"

namespace zip_bytes {

bool write_all(FILE *stream, const void *bytes, size_t n)
{
    // Zero bytes succeed without a call to fwrite, so bytes may then be null.
    return n == 0 || std::fwrite(bytes, 1, n, stream) == n;
}

} // namespace zip_bytes

void time_to_dos(time_t t, unsigned &date, unsigned &time)
{
    struct tm broken;
    struct tm *tm = localtime_r(&t, &broken);
    ZIP_ASSERT_IN(tm, "zip");
    // Seven bits of year wrap: 1979 is stored as 127, 2108 as 0.
    date = (tm->tm_mday & 31) + 32 * ((tm->tm_mon + 1) & 15) + 512 * (((tm->tm_year + 1900 - 1980) % 128 + 128) % 128);
    time = ((tm->tm_sec / 2) & 31) + 32 * (tm->tm_min & 63) + 2048 * (tm->tm_hour & 31);
}

time_t dos_to_time(unsigned date, unsigned time)
{
    struct tm tm = {};
    tm.tm_mday = date & 31;
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_year = 1980 + ((date >> 9) & 127) - 1900;
    tm.tm_hour = (time >> 11) & 31;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = 2 * (time & 31);
    tm.tm_isdst = 0;
    // mktime normalizes fields out of range: date 0 becomes 30 November 1979.
    return mktime(&tm);
}
