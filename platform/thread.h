// The threads of a recovery run. On Windows a thread that uses the C runtime (file streams,
// errno, locale) is started through _beginthreadex, which sets up the runtime's per-thread
// state and frees it at the end; elsewhere std::thread does the same job.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class Thread {
public:
    // No thread: Joinable() is false.
    Thread() noexcept;
    // Starts a thread running `body`, which must not throw.
    explicit Thread(std::function<void()> body);
    // A thread still joinable is joined: the owner never leaves a thread running behind it.
    ~Thread();
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    [[nodiscard]] bool Joinable() const noexcept { return m_state != nullptr; }

    // Waits for the body to return. Nothing happens when the thread is not joinable.
    void Join();

    // What each system keeps of a running thread; defined by its side of the layer.
    struct State;

private:
    std::unique_ptr<State> m_state;
};

} // namespace platform
