/*
 * Converts between time points and broken-down calendar fields with the reentrant POSIX C library
 * calls. toLocalTime and toUtcTime share toTimeT and fromTm, which keep the milliseconds that
 * time_t drops. fromLocalTime goes back through mktime, and timeZoneAt reads the zone name and
 * offset from the local breakdown.
 */
#include "platform/clock.h"

#include <ctime>

namespace talvane {

namespace {

LocalTime fromTm(const std::tm& tm, std::chrono::system_clock::time_point t) {
    LocalTime out;
    out.year = tm.tm_year + 1900;
    out.month = tm.tm_mon + 1;
    out.dayOfWeek = tm.tm_wday;
    out.day = tm.tm_mday;
    out.hour = tm.tm_hour;
    out.minute = tm.tm_min;
    out.second = tm.tm_sec;
    // The C++ remainder keeps its sign, so a time 1.5 s before 1970 gives -500 here; adding 1000
    // gives 500, which matches its floored second of -2.
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    out.millisecond = static_cast<int>(ms < 0 ? ms + 1000 : ms);
    return out;
}

std::time_t toTimeT(std::chrono::system_clock::time_point t) {
    // Floor, so that a time before 1970 keeps its millisecond field positive.
    return static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(t.time_since_epoch()).count());
}

}  // namespace

LocalTime toLocalTime(std::chrono::system_clock::time_point t) {
    const std::time_t tt = toTimeT(t);
    std::tm tm{};
    localtime_r(&tt, &tm);
    return fromTm(tm, t);
}

LocalTime toUtcTime(std::chrono::system_clock::time_point t) {
    const std::time_t tt = toTimeT(t);
    std::tm tm{};
    gmtime_r(&tt, &tm);
    return fromTm(tm, t);
}

std::chrono::system_clock::time_point fromLocalTime(const LocalTime& local) {
    std::tm tm{};
    tm.tm_year = local.year - 1900;
    tm.tm_mon = local.month - 1;
    tm.tm_mday = local.day;
    tm.tm_hour = local.hour;
    tm.tm_min = local.minute;
    tm.tm_sec = local.second;
    tm.tm_isdst = -1;  // let the zone rules decide
    // mktime also carries fields that are out of range, such as day 32, into the next month;
    // milliseconds are added afterwards because tm has no field for them.
    const std::time_t tt = mktime(&tm);
    return std::chrono::system_clock::time_point{std::chrono::seconds{tt}} +
           std::chrono::milliseconds{local.millisecond};
}

TimeZoneReport timeZoneAt(std::chrono::system_clock::time_point t) {
    const std::time_t tt = toTimeT(t);
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return {"???", 0};
    TimeZoneReport report;
    report.name = tm.tm_zone ? tm.tm_zone : "???";
    // tm_gmtoff counts seconds east of UTC, so UTC+2 (7200) becomes -120 minutes west.
    report.differenceMinutes = static_cast<int>(-tm.tm_gmtoff / 60);
    return report;
}

}  // namespace talvane
