// The third output: the viewer socket receives the line's record, is found at the first
// refresh after it starts, and is skipped once it is gone.
#include "tests/diaglog/diaglog_fixture.h"

#include "diaglog/debug_log.h"
#include "diaglog/debug_view_record.h"
#include "platform/viewer_socket.h"

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Upper bound for Receive on the helper thread, so a send that never comes fails the test instead
// of hanging it.
constexpr int kGenerousWaitMs = 10000;
// What FakeLogClock's fixed time {2021, 3, 3, 14, 5, 9, 7} formats as; the millisecond field 7 is
// padded to 007.
constexpr const char* kPrefix = "[2021-03-03][14:05:09:007]";

using Packet = std::optional<std::vector<std::uint8_t>>;

// Receives on another thread, as a viewer process would, while the test writes lines.
std::future<Packet> ReceiveAsync(platform::ViewerListener& listener) {
    // The lambda holds the listener by reference, so the listener must outlive the future's get().
    return std::async(std::launch::async,
                      [&listener] { return listener.Receive(kGenerousWaitMs); });
}

} // namespace

TEST_F(DiagLogSandbox, ViewerReceivesTheLineRecord) {
    WriteSettings("OUTPUT=4\n");
    auto listener = platform::ViewerListener::Listen(m_socketPath.string());
    ASSERT_TRUE(listener);
    auto received = ReceiveAsync(*listener);
    const fs::path log = m_root / "viewer.log";
    // The receive runs on its own thread, so the send made by this print can be taken while the
    // test thread waits in get().
    DebugLogPrint(log.string().c_str(), "seen by the viewer %d", 1);
    const Packet packet = received.get();
    ASSERT_TRUE(packet);
    // The record for this short line is 2056 bytes; decoding gives back the prefixed line ending
    // in "\r\n".
    EXPECT_EQ(packet->size(), 2056u);
    const auto line = DecodeDebugViewRecord(*packet);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, std::string(kPrefix) + "seen by the viewer 1\r\n");
    EXPECT_FALSE(fs::exists(log)) << "OUTPUT=4 writes no file";
    EXPECT_TRUE(DebuggerLines().empty());
}

TEST_F(DiagLogSandbox, ViewerIsFoundAtTheFirstRefreshAfterItStarts) {
    WriteSettings("OUTPUT=4\n");
    // With no listener the first print records that there is no viewer, and starting one
    // afterwards changes nothing until the clock moves.
    DebugLogPrint(nullptr, "no viewer yet");
    EXPECT_FALSE(DebugLogCurrentSettings().hasViewer);

    auto listener = platform::ViewerListener::Listen(m_socketPath.string());
    ASSERT_TRUE(listener);
    DebugLogPrint(nullptr, "before the next refresh");
    EXPECT_FALSE(DebugLogCurrentSettings().hasViewer);
    EXPECT_FALSE(listener->Receive(0)) << "nothing was sent before the refresh";

    // One past the interval, so the tick is strictly beyond it and the next print refreshes the
    // settings.
    m_clock.tick += kDebugRefreshIntervalMs + 1;
    auto received = ReceiveAsync(*listener);
    DebugLogPrint(nullptr, "after the refresh");
    const Packet packet = received.get();
    ASSERT_TRUE(packet);
    EXPECT_EQ(DecodeDebugViewRecord(*packet), std::string(kPrefix) + "after the refresh\r\n");
}

TEST_F(DiagLogSandbox, ClosedViewerIsSkippedAndAReplacementFound) {
    WriteSettings("OUTPUT=6\n");
    auto listener = platform::ViewerListener::Listen(m_socketPath.string());
    ASSERT_TRUE(listener);
    // Refreshing now finds the viewer before it is closed, so the print below tries to send to a
    // viewer that has gone.
    DebugLogRefreshSettings();
    ASSERT_TRUE(DebugLogCurrentSettings().hasViewer);
    listener.reset();

    DebugLogPrint(nullptr, "viewer gone");
    EXPECT_EQ(DebuggerLines().size(), 1u) << "the other outputs go on";

    listener = platform::ViewerListener::Listen(m_socketPath.string());
    ASSERT_TRUE(listener);
    m_clock.tick += kDebugRefreshIntervalMs + 1;
    auto received = ReceiveAsync(*listener);
    DebugLogPrint(nullptr, "new viewer");
    const Packet packet = received.get();
    ASSERT_TRUE(packet);
    EXPECT_EQ(DecodeDebugViewRecord(*packet), std::string(kPrefix) + "new viewer\r\n");
}

TEST_F(DiagLogSandbox, SecondListenerOnALiveSocketIsRefused) {
    auto first = platform::ViewerListener::Listen(m_socketPath.string());
    ASSERT_TRUE(first);
    EXPECT_FALSE(platform::ViewerListener::Listen(m_socketPath.string()));
}

#ifndef _WIN32 // a Windows viewer is a window, which leaves no file behind when it goes
TEST_F(DiagLogSandbox, StaleSocketFileIsReplaced) {
    {
        auto first = platform::ViewerListener::Listen(m_socketPath.string());
        ASSERT_TRUE(first);
        // Leave the socket file behind, as a crashed viewer would.
        fs::create_hard_link(m_socketPath, m_root / "kept.sock");
    }
    // The hard link kept the socket file after the listener was destroyed; renaming it back leaves
    // a stale file at the path, which Listen must replace.
    fs::rename(m_root / "kept.sock", m_socketPath);
    EXPECT_TRUE(platform::ViewerListener::Listen(m_socketPath.string()));
}
#endif

TEST_F(DiagLogSandbox, ViewerThatNeverAnswersDoesNotHoldTheWriterForGood) {
    WriteSettings("OUTPUT=6\n");
    auto listener = platform::ViewerListener::Listen(m_socketPath.string());
    ASSERT_TRUE(listener);
    DebugLogPrint(nullptr, "unanswered"); // nobody calls Receive: the send times out
    // The debugger line still arrives once the send gives up, and the next print is not held
    // either.
    EXPECT_EQ(DebuggerLines().size(), 1u);
    DebugLogPrint(nullptr, "after giving up");
    EXPECT_EQ(DebuggerLines().size(), 2u);
}

TEST_F(DiagLogSandbox, ViewerIsNotLookedForUnlessItsOutputIsOn) {
    auto listener = platform::ViewerListener::Listen(m_socketPath.string());
    ASSERT_TRUE(listener);
    // Without a settings file the viewer output is off, so the live listener is neither found nor
    // sent to.
    DebugLogPrint(nullptr, "no settings file");
    EXPECT_FALSE(DebugLogCurrentSettings().hasViewer);
    EXPECT_FALSE(listener->Receive(0));
}
