// The system clock behind platform::LogClock.
#include "platform/log_clock.h"

#include <ctime>

namespace platform {
namespace {

class SystemClockImpl final : public LogClock {
public:
    // CLOCK_BOOTTIME keeps counting through suspend. CLOCK_MONOTONIC is the fallback where it is
    // unavailable.
    std::uint32_t TickMs() const override {
        timespec ts{};
        if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0) {
            clock_gettime(CLOCK_MONOTONIC, &ts);
        }
        const auto ms = static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
                        static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
        // The cast keeps milliseconds modulo 2^32, so the tick wraps about every 49.7 days, and
        // callers have to compare ticks by difference.
        return static_cast<std::uint32_t>(ms);
    }

    LogTime Now() const override {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        std::tm local{};
        const std::time_t seconds = ts.tv_sec;
        // localtime_r converts the seconds in the local time zone without sharing a static buffer
        // between threads.
        localtime_r(&seconds, &local);
        LogTime t;
        t.year = local.tm_year + 1900;
        t.month = local.tm_mon + 1;
        t.day = local.tm_mday;
        t.hour = local.tm_hour;
        t.minute = local.tm_min;
        t.second = local.tm_sec;
        // Nanoseconds divided by a million give the milliseconds within the current second, from 0
        // to 999.
        t.millisecond = static_cast<int>(ts.tv_nsec / 1000000);
        return t;
    }
};

} // namespace

const LogClock& SystemLogClock() {
    // A function-local static is constructed once, thread-safely, and lives until program exit.
    static const SystemClockImpl clock;
    return clock;
}

} // namespace platform
