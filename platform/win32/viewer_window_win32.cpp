// The live viewer on Windows is a real window of the class "HV_DEBUG_VIEW": it is found with
// FindWindowA and each record goes to it as WM_COPYDATA, a synchronous send that returns once
// the viewer's window procedure has taken the record.
#include "platform/viewer_socket.h"

#include "platform/win32/windows_api.h"

#include <deque>
#include <map>
#include <mutex>

namespace platform {
namespace {

std::mutex g_overrideMutex;
std::string g_classOverride;

HWND ToWindow(NativeFile value) {
    return reinterpret_cast<HWND>(value);
}

// Records taken by each listening window, until Receive collects them, and an event set on each
// arrival: Receive may run on another thread than the window's (a record sent from the window's
// own thread goes straight to its window procedure), and must wake when the record arrives.
struct Inbox {
    std::deque<std::vector<std::uint8_t>> records;
    HANDLE arrived = nullptr;
};
std::mutex g_inboxMutex;
std::map<HWND, Inbox> g_inboxes;

LRESULT CALLBACK ListenerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COPYDATA && lParam != 0) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
        const auto* bytes = static_cast<const std::uint8_t*>(data->lpData);
        std::lock_guard lock(g_inboxMutex);
        Inbox& inbox = g_inboxes[window];
        inbox.records.emplace_back(bytes, bytes + (bytes != nullptr ? data->cbData : 0));
        if (inbox.arrived != nullptr) {
            ::SetEvent(inbox.arrived);
        }
        return TRUE;
    }
    return ::DefWindowProcA(window, message, wParam, lParam);
}

std::optional<std::vector<std::uint8_t>> TakeRecord(HWND window) {
    std::lock_guard lock(g_inboxMutex);
    auto& records = g_inboxes[window].records;
    if (records.empty()) {
        return std::nullopt;
    }
    std::vector<std::uint8_t> record = std::move(records.front());
    records.pop_front();
    return record;
}

HANDLE ArrivalEvent(HWND window) {
    std::lock_guard lock(g_inboxMutex);
    return g_inboxes[window].arrived;
}

} // namespace

std::string ViewerSocketPath(const std::string& name) {
    std::lock_guard lock(g_overrideMutex);
    return g_classOverride.empty() ? name : g_classOverride;
}

void SetViewerSocketPathOverride(const std::string& path) {
    std::lock_guard lock(g_overrideMutex);
    g_classOverride = path;
}

std::unique_ptr<ViewerWindow> ViewerWindow::Find(const std::string& name) {
    HWND window = ::FindWindowA(ViewerSocketPath(name).c_str(), nullptr);
    if (window == nullptr) {
        return nullptr;
    }
    return std::make_unique<ViewerWindow>(Key{}, reinterpret_cast<NativeFile>(window));
}

ViewerWindow::~ViewerWindow() = default;

void ViewerWindow::Drop() {
    m_fd = 0;
}

bool ViewerWindow::IsAlive() {
    if (m_fd != 0 && !::IsWindow(ToWindow(m_fd))) {
        Drop();
    }
    return m_fd != 0;
}

bool ViewerWindow::Send(std::span<const std::uint8_t> record) {
    if (!IsAlive()) {
        return false;
    }
    COPYDATASTRUCT data{};
    data.dwData = 0;
    data.cbData = static_cast<DWORD>(record.size());
    data.lpData = const_cast<std::uint8_t*>(record.data());
    DWORD_PTR answer = 0;
    if (!::SendMessageTimeoutA(ToWindow(m_fd), WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                               SMTO_ABORTIFHUNG, kViewerAnswerTimeoutMs, &answer)) {
        Drop();
        return false;
    }
    return true;
}

std::unique_ptr<ViewerListener> ViewerListener::Listen(const std::string& path) {
    if (path.empty() || ::FindWindowA(path.c_str(), nullptr) != nullptr) {
        return nullptr; // another viewer already owns the name
    }
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = ListenerProc;
    windowClass.hInstance = ::GetModuleHandleA(nullptr);
    windowClass.lpszClassName = path.c_str();
    if (!::RegisterClassA(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
        return nullptr;
    }
    // A hidden top-level window: FindWindowA does not see message-only windows.
    HWND window = ::CreateWindowExA(0, path.c_str(), "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                    windowClass.hInstance, nullptr);
    if (window == nullptr) {
        return nullptr;
    }
    {
        std::lock_guard lock(g_inboxMutex);
        g_inboxes[window].arrived = ::CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    return std::make_unique<ViewerListener>(Key{}, reinterpret_cast<NativeFile>(window), path);
}

ViewerListener::~ViewerListener() {
    HWND window = ToWindow(m_listenFd);
    ::DestroyWindow(window);
    {
        std::lock_guard lock(g_inboxMutex);
        if (const auto inbox = g_inboxes.find(window); inbox != g_inboxes.end()) {
            if (inbox->second.arrived != nullptr) {
                ::CloseHandle(inbox->second.arrived);
            }
            g_inboxes.erase(inbox);
        }
    }
    ::UnregisterClassA(m_path.c_str(), ::GetModuleHandleA(nullptr));
}

std::optional<std::vector<std::uint8_t>> ViewerListener::Receive(int timeoutMs) {
    HWND window = ToWindow(m_listenFd);
    const DWORD start = ::GetTickCount();
    for (;;) {
        MSG message;
        while (::PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            ::TranslateMessage(&message);
            ::DispatchMessageA(&message);
        }
        if (auto record = TakeRecord(window)) {
            return record;
        }
        DWORD wait = INFINITE;
        if (timeoutMs >= 0) {
            const DWORD elapsed = ::GetTickCount() - start;
            if (elapsed >= static_cast<DWORD>(timeoutMs)) {
                return std::nullopt;
            }
            wait = static_cast<DWORD>(timeoutMs) - elapsed;
        }
        // Sent messages are delivered during this wait as well as by the loop above; a record
        // handed to the window on another thread sets the event.
        HANDLE arrived = ArrivalEvent(window);
        if (::MsgWaitForMultipleObjectsEx(arrived != nullptr ? 1 : 0, &arrived, wait, QS_ALLINPUT,
                                          MWMO_INPUTAVAILABLE) == WAIT_FAILED) {
            return std::nullopt;
        }
    }
}

} // namespace platform
