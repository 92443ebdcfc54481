// The system clock behind platform::LogClock: GetTickCount and GetLocalTime.
#include "platform/log_clock.h"

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

class SystemClockImpl final : public LogClock {
public:
    // GetTickCount counts milliseconds since the system started in 32 bits, so it wraps back to
    // zero after about 49.7 days.
    std::uint32_t TickMs() const override { return ::GetTickCount(); }

    LogTime Now() const override {
        SYSTEMTIME local{};
        ::GetLocalTime(&local);
        LogTime t;
        t.year = local.wYear;
        t.month = local.wMonth;
        t.day = local.wDay;
        t.hour = local.wHour;
        t.minute = local.wMinute;
        t.second = local.wSecond;
        t.millisecond = local.wMilliseconds;
        return t;
    }
};

} // namespace

const LogClock& SystemLogClock() {
    // Built once, on the first call, with thread-safe initialisation under C++11 rules; every
    // caller gets this same object, which lives until the program ends.
    static const SystemClockImpl clock;
    return clock;
}

} // namespace platform
