// The millisecond tick and sleeping, behind one replaceable clock so that tests can drive the
// run's throttling and waiting without real time passing.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// A flag one thread raises to cut short another's SleepUnlessRaised: a wait for an event that
// also wants to wake once in a while (to report progress) without waiting out its period once
// the event has come.
class WakeSignal {
public:
    void Raise();
    void Lower();
    [[nodiscard]] bool IsRaised() const;

private:
    friend class MonotonicClock;
    mutable std::mutex m_mutex;
    std::condition_variable m_raised;
    bool m_isRaised = false;
};

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since an arbitrary start, wrapping at 2^32 like GetTickCount.
    virtual std::uint32_t TickCount() = 0;
    virtual void Sleep(std::uint32_t milliseconds) = 0;
    // Sleeps `milliseconds`, or less when `signal` is or becomes raised. A clock that only
    // knows how to sleep sleeps the whole time.
    virtual void SleepUnlessRaised(std::uint32_t milliseconds, WakeSignal& signal) {
        if (!signal.IsRaised()) {
            Sleep(milliseconds);
        }
    }
};

// The monotonic system clock.
Clock& SystemClock();

// The clock that GetTickCount and Sleep use: the system clock unless a test installed another.
// Install before worker threads start and restore (with nullptr) after they end.
void SetActiveClock(Clock* clock);

std::uint32_t GetTickCount();
void Sleep(std::uint32_t milliseconds);
void SleepUnlessRaised(std::uint32_t milliseconds, WakeSignal& signal);

} // namespace platform
