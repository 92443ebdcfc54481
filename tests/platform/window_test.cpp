// Synchronous window messages between threads.
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "platform/window.h"

namespace {

using platform::LPARAM;
using platform::LRESULT;
using platform::WPARAM;

// Windows hands a window only its private messages, from WM_USER on, for the run to use.
constexpr std::uint32_t kPrivateMessage = platform::WM_USER + 1;

// The handler's return value comes back to the sender through result: 0x658 plus wParam 2 is
// 0x65A. The handler also records which thread it ran on and whether the sender's call had already
// returned.
TEST(MessageWindow, HandlerRunsOnTheOwnerThreadWhileTheSenderWaits) {
    const auto owner = std::this_thread::get_id();
    std::thread::id handledOn;
    std::atomic<bool> sendReturned{false};
    bool sawSenderWaiting = false;
    platform::MessageWindow window([&](std::uint32_t message, WPARAM wParam, LPARAM) -> LRESULT {
        handledOn = std::this_thread::get_id();
        // sendReturned is set only after SendMessageA comes back, so reading false here shows the
        // sender is still blocked inside its send while the handler runs.
        sawSenderWaiting = !sendReturned.load();
        return static_cast<LRESULT>(message + wParam);
    });

    LRESULT result = 0;
    std::thread sender([&] {
        EXPECT_TRUE(platform::SendMessageA(window.Handle(), 0x658, 2, 0, &result));
        sendReturned = true;
    });
    // The owner thread waits in 10 ms slices until a call reports true. Without this dispatching
    // on the owner, the sender's send could not be handled.
    while (!window.WaitAndDispatch(std::chrono::milliseconds(10))) {
    }
    sender.join();
    EXPECT_EQ(handledOn, owner);
    EXPECT_TRUE(sawSenderWaiting);
    EXPECT_EQ(result, 0x65A);
}

// On the owner thread the send completes without any WaitAndDispatch call, so calls is already 1
// when SendMessageA returns.
TEST(MessageWindow, SendFromTheOwnerThreadCallsTheHandlerDirectly) {
    int calls = 0;
    platform::MessageWindow window(
        [&](std::uint32_t, WPARAM, LPARAM) -> LRESULT { return ++calls; });
    EXPECT_TRUE(platform::SendMessageA(window.Handle(), kPrivateMessage, 0, 0));
    EXPECT_EQ(calls, 1);
}

TEST(MessageWindow, DestroyedWindowFailsWaitingAndLaterSends) {
    int calls = 0;
    auto window = std::make_unique<platform::MessageWindow>(
        [&](std::uint32_t, WPARAM, LPARAM) -> LRESULT { return ++calls; });
    platform::WindowHandle handle = window->Handle();

    std::atomic<int> outcome{-1};
    std::thread sender(
        [&] { outcome = platform::SendMessageA(handle, kPrivateMessage, 0, 0) ? 1 : 0; });
    // The sender is queued (or about to be); destroying the window must release it unhandled.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Destroying the window while the sender is blocked must make that send return false, and the
    // handler must not run, so both outcome 0 and calls 0 are checked.
    window.reset();
    sender.join();
    EXPECT_EQ(outcome.load(), 0);
    EXPECT_EQ(calls, 0);
    // A stale handle and a null handle both fail without reaching any handler.
    EXPECT_FALSE(platform::SendMessageA(handle, kPrivateMessage, 0, 0));
    EXPECT_FALSE(platform::SendMessageA(nullptr, kPrivateMessage, 0, 0));
}

// Two senders use disjoint wParam ranges, 1000 to 1039 and 2000 to 2039. Each send checks its
// answer against its own arguments; for example, wParam 1005 with lParam 7 must give 3022. A
// crossed answer increments wrong.
TEST(MessageWindow, ConcurrentSendersEachGetTheirOwnAnswer) {
    platform::MessageWindow window([](std::uint32_t, WPARAM wParam, LPARAM lParam) -> LRESULT {
        return static_cast<LRESULT>(wParam) * 3 + lParam;
    });
    constexpr int kPerSender = 40;
    std::atomic<int> wrong{0};
    std::atomic<int> finished{0};
    auto sendAll = [&](WPARAM first) {
        for (int k = 0; k < kPerSender; ++k) {
            LRESULT result = -1;
            const WPARAM wParam = first + static_cast<WPARAM>(k);
            if (!platform::SendMessageA(window.Handle(), kPrivateMessage, wParam, 7, &result) ||
                result != static_cast<LRESULT>(wParam) * 3 + 7) {
                ++wrong;
            }
        }
        ++finished;
    };
    std::thread a(sendAll, 1000);
    std::thread b(sendAll, 2000);
    // The owner keeps dispatching until both senders have counted themselves finished, since every
    // send waits on this loop.
    while (finished.load() < 2) {
        window.WaitAndDispatch(std::chrono::milliseconds(10));
    }
    a.join();
    b.join();
    EXPECT_EQ(wrong.load(), 0);
}

// The send whose handler destroys the window still returns that handler's 5. The next send fails,
// and calls stays at 1.
TEST(MessageWindow, DestroyedFromInsideItsHandlerAnswersThatSendAndFailsTheNext) {
    platform::WindowHandle handle;
    int calls = 0;
    platform::MessageWindow window([&](std::uint32_t, WPARAM, LPARAM) -> LRESULT {
        ++calls;
        platform::DestroyWindow(handle);
        return 5;
    });
    // The handler captures handle by reference, so it must be set here before any send can reach
    // the handler.
    handle = window.Handle();

    std::atomic<int> first{-1};
    std::atomic<int> second{-1};
    std::thread sender([&] {
        LRESULT result = 0;
        first = platform::SendMessageA(handle, kPrivateMessage, 0, 0, &result) && result == 5;
        second = platform::SendMessageA(handle, kPrivateMessage, 0, 0) ? 1 : 0;
    });
    // The loop dispatches until the sender has stored the second outcome, which needs the first
    // send answered before the second is attempted.
    while (second.load() < 0) {
        window.WaitAndDispatch(std::chrono::milliseconds(10));
    }
    sender.join();
    EXPECT_EQ(first.load(), 1);
    EXPECT_EQ(second.load(), 0);
    EXPECT_EQ(calls, 1);
}

} // namespace
