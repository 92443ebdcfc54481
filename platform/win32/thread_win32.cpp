// Threads on Windows: _beginthreadex with default security, the default stack size, running at
// once, and no thread id asked for. The thread's handle is the only way to wait for it.
#include "platform/thread.h"

#include <process.h>

#include <cerrno>
#include <system_error>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

// The thread procedure takes one pointer: the body, handed over on the heap and freed by the
// thread once it has run.
unsigned __stdcall RunBody(void* argument) {
    std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return 0;
}

} // namespace

struct Thread::State {
    HANDLE handle;
};

Thread::Thread() noexcept = default;

Thread::Thread(std::function<void()> body) {
    auto handedOver = std::make_unique<std::function<void()>>(std::move(body));
    const std::uintptr_t handle =
        ::_beginthreadex(nullptr, 0, RunBody, handedOver.get(), 0, nullptr);
    if (handle == 0) {
        // As std::thread reports it on the other systems: the caller's edge catches it.
        throw std::system_error(errno, std::generic_category(), "_beginthreadex");
    }
    handedOver.release(); // the thread owns the body now
    m_state = std::make_unique<State>(State{reinterpret_cast<HANDLE>(handle)});
}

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
        ::WaitForSingleObject(m_state->handle, INFINITE);
        ::CloseHandle(m_state->handle);
        m_state.reset();
    }
}

} // namespace platform
