// Threads on POSIX systems: std::thread, which sets up everything the C runtime needs.
#include "platform/thread.h"

#include <thread>

namespace platform {

struct Thread::State {
    std::thread thread;
};

Thread::Thread() noexcept = default;

Thread::Thread(std::function<void()> body)
    : m_state(std::make_unique<State>(State{std::thread(std::move(body))})) {}

Thread::~Thread() {
    Join();
}

Thread::Thread(Thread&& other) noexcept = default;

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        Join();
        m_state = std::move(other.m_state);
    }
    return *this;
}

void Thread::Join() {
    if (m_state != nullptr) {
        m_state->thread.join();
        m_state.reset();
    }
}

} // namespace platform
