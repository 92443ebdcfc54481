// The system clock (the standard library's monotonic clock, the same on every system) and the
// clock a test may install in its place.
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

// Sets the flag under the mutex before notifying, so a sleeper in SleepUnlessRaised that checks it
// under the same lock cannot miss the raise.
void WakeSignal::Raise() {
    {
        std::lock_guard lock(m_mutex);
        m_isRaised = true;
    }
    m_raised.notify_all();
}

// Sends no notification: a sleeper keeps waiting until its period ends or the next Raise.
void WakeSignal::Lower() {
    std::lock_guard lock(m_mutex);
    m_isRaised = false;
}

bool WakeSignal::IsRaised() const {
    std::lock_guard lock(m_mutex);
    return m_isRaised;
}

class MonotonicClock final : public Clock {
public:
    std::uint32_t TickCount() override {
        auto since = std::chrono::steady_clock::now().time_since_epoch();
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
        // Keeps the low 32 bits, so the tick wraps: 2^32 + 5 ms reads as 5.
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ms));
    }
    void Sleep(std::uint32_t milliseconds) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    }
    // The predicate is checked before waiting and after each wake-up, so an already raised signal
    // returns at once and spurious wake-ups resume the wait.
    void SleepUnlessRaised(std::uint32_t milliseconds, WakeSignal& signal) override {
        std::unique_lock lock(signal.m_mutex);
        signal.m_raised.wait_for(lock, std::chrono::milliseconds(milliseconds),
                                 [&] { return signal.m_isRaised; });
    }
};

namespace {

std::atomic<Clock*> g_activeClock{nullptr};

} // namespace

Clock& SystemClock() {
    static MonotonicClock clock;
    return clock;
}

void SetActiveClock(Clock* clock) {
    g_activeClock.store(clock, std::memory_order_release);
}

// A null active clock means the system clock.
static Clock& Active() {
    Clock* clock = g_activeClock.load(std::memory_order_acquire);
    return clock != nullptr ? *clock : SystemClock();
}

std::uint32_t GetTickCount() {
    return Active().TickCount();
}

void Sleep(std::uint32_t milliseconds) {
    Active().Sleep(milliseconds);
}

void SleepUnlessRaised(std::uint32_t milliseconds, WakeSignal& signal) {
    Active().SleepUnlessRaised(milliseconds, signal);
}

} // namespace platform
