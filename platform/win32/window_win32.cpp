// Cross-thread synchronous window messages on Windows. Every MessageWindow is a real window: a
// message-only window created on its owner thread, whose window procedure runs the handler, and
// a send is SendMessageA to it. The system then gives the run what it relies on: the sender
// blocks until the owner thread has run the handler, from whatever message loop that thread is
// in (the dialog's, a modal box's, or WaitAndDispatch), and a send from the owner thread itself
// calls the handler directly.
//
// SendMessageA cannot say whether the handler ran, and a message carrying a heap record must
// come back to its sender when it did not (the window was destroyed first). So each send is
// noted, on the sender's stack, in the window's list of sends in flight, and the window
// procedure marks the one it answers.
#include "platform/window.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/win32/windows_api.h"

namespace platform {
namespace {

constexpr char kWindowClassName[] = "DocsalveMessageWindow";
// How long the closing owner thread waits for sent messages between looks at the sends still
// on their way.
constexpr DWORD kClosePollMs = 10;

::LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, ::WPARAM wParam, ::LPARAM lParam);

void RegisterWindowClassOnce() {
    static const ATOM atom = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = MessageWindowProc;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.lpszClassName = kWindowClassName;
        return ::RegisterClassA(&windowClass);
    }();
    (void)atom;
}

// Runs the sent messages waiting for this thread's windows, and only those: posted messages and
// input stay queued for the thread's own message loop.
void RunSentMessages() {
    MSG message;
    ::PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

} // namespace

// One send on its way, on the sender's stack for the whole send.
struct SendInFlight {
    std::uint32_t message;
    WPARAM wParam;
    LPARAM lParam;
    bool answered = false; // the window procedure has taken it, handled or not
    bool handled = false;
    LRESULT result = 0;
};

class WindowCore {
public:
    explicit WindowCore(MessageWindow::Handler handler)
        : m_handler(std::move(handler)), m_owner(::GetCurrentThreadId()) {
        RegisterWindowClassOnce();
        m_window = ::CreateWindowExA(0, kWindowClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     ::GetModuleHandleA(nullptr), this);
    }

    bool Send(std::uint32_t message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
        SendInFlight send{message, wParam, lParam};
        HWND window = nullptr;
        {
            std::lock_guard lock(m_mutex);
            if (m_closed || m_window == nullptr) {
                return false;
            }
            window = m_window;
            m_inFlight.push_back(&send);
        }
        // The window is not destroyed while this send is in the list: closing waits for it.
        ::SendMessageA(window, message, static_cast<::WPARAM>(wParam),
                       static_cast<::LPARAM>(lParam));
        std::lock_guard lock(m_mutex);
        std::erase(m_inFlight, &send);
        if (result != nullptr && send.handled) {
            *result = send.result;
        }
        return send.handled;
    }

    // The window procedure's part, on the owner thread.
    ::LRESULT Deliver(std::uint32_t message, WPARAM wParam, LPARAM lParam) {
        SendInFlight* send = nullptr;
        bool closed = false;
        {
            std::lock_guard lock(m_mutex);
            closed = m_closed;
            // Two sends in flight with the same message and parameters carry no record (a
            // record's address is unique while it is in flight), so either may be taken first.
            auto found = std::find_if(m_inFlight.begin(), m_inFlight.end(), [&](auto* s) {
                return !s->answered && s->message == message && s->wParam == wParam &&
                       s->lParam == lParam;
            });
            if (found != m_inFlight.end()) {
                send = *found;
                send->answered = true;
            }
        }
        if (closed) {
            return 0; // not handled: the sender gets its record back
        }
        const LRESULT result = m_handler(message, wParam, lParam);
        ++m_handledCount;
        if (send != nullptr) {
            std::lock_guard lock(m_mutex);
            send->handled = true;
            send->result = result;
        }
        return static_cast<::LRESULT>(result);
    }

    // Owner thread: how many handlers have run, to tell whether a dispatch ran any.
    [[nodiscard]] unsigned HandledCount() const { return m_handledCount; }

    void Close() {
        {
            std::lock_guard lock(m_mutex);
            m_closed = true;
        }
        if (::GetCurrentThreadId() != m_owner) {
            return; // the owner thread answers the sends on their way at its next message loop
        }
        // Answer every send already on its way, unhandled, before the window can go: a sender
        // between its look at the list and its SendMessageA must still reach a live window. A
        // send being handled further up this thread's stack is answered already.
        for (;;) {
            {
                std::lock_guard lock(m_mutex);
                if (std::none_of(m_inFlight.begin(), m_inFlight.end(),
                                 [](auto* s) { return !s->answered; })) {
                    return;
                }
            }
            ::MsgWaitForMultipleObjectsEx(0, nullptr, kClosePollMs, QS_SENDMESSAGE,
                                          MWMO_INPUTAVAILABLE);
            RunSentMessages();
        }
    }

    // Owner thread, after Close.
    void DestroyNativeWindow() {
        HWND window = nullptr;
        {
            std::lock_guard lock(m_mutex);
            window = m_window;
            m_window = nullptr;
        }
        if (window != nullptr) {
            ::SetWindowLongPtrA(window, GWLP_USERDATA, 0);
            ::DestroyWindow(window);
        }
    }

    void SetWakeHook(std::function<void()> hook) {
        std::lock_guard lock(m_mutex);
        m_wakeHook = std::move(hook);
    }

private:
    MessageWindow::Handler m_handler;
    DWORD m_owner;
    HWND m_window = nullptr;
    std::mutex m_mutex;
    std::vector<SendInFlight*> m_inFlight;
    std::function<void()> m_wakeHook; // kept, never needed: see SetWakeHook
    bool m_closed = false;
    unsigned m_handledCount = 0;
};

namespace {

::LRESULT CALLBACK MessageWindowProc(HWND window, UINT message, ::WPARAM wParam, ::LPARAM lParam) {
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        ::SetWindowLongPtrA(window, GWLP_USERDATA,
                            reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    // The run's messages are private ones, from WM_USER on; the system's own go their usual way.
    auto* core = reinterpret_cast<WindowCore*>(::GetWindowLongPtrA(window, GWLP_USERDATA));
    if (core != nullptr && message >= WM_USER) {
        return core->Deliver(message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam));
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

} // namespace

MessageWindow::MessageWindow(Handler handler)
    : m_core(std::make_shared<WindowCore>(std::move(handler))) {}

MessageWindow::~MessageWindow() {
    m_core->Close();
    m_core->DestroyNativeWindow();
}

// A thread's message loop runs the messages sent to its windows without being told, so the
// hook that wakes other event loops is never called here.
void MessageWindow::SetWakeHook(std::function<void()> hook) {
    m_core->SetWakeHook(std::move(hook));
}

void MessageWindow::DispatchPending() {
    RunSentMessages();
}

bool MessageWindow::WaitAndDispatch(std::chrono::milliseconds timeout) {
    const unsigned before = m_core->HandledCount();
    ::MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(timeout.count()), QS_SENDMESSAGE,
                                  MWMO_INPUTAVAILABLE);
    RunSentMessages();
    return m_core->HandledCount() != before;
}

bool SendMessageA(const WindowHandle& window, std::uint32_t message, WPARAM wParam, LPARAM lParam,
                  LRESULT* result) {
    return window != nullptr && window->Send(message, wParam, lParam, result);
}

void DestroyWindow(const WindowHandle& window) {
    if (window != nullptr) {
        window->Close();
    }
}

} // namespace platform
