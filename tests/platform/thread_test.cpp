// The run's threads: the body runs on a thread of its own, Join waits for all it did, and an
// owner that goes away joins first.
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

#include "platform/thread.h"

namespace {

TEST(Thread, BodyRunsOnAnotherThreadAndJoinSeesAllItDid) {
    const auto caller = std::this_thread::get_id();
    std::thread::id ranOn;
    std::vector<int> written;
    platform::Thread thread([&] {
        ranOn = std::this_thread::get_id();
        for (int k = 0; k < 1000; ++k) {
            written.push_back(k);
        }
    });
    EXPECT_TRUE(thread.Joinable());
    thread.Join();
    EXPECT_FALSE(thread.Joinable());
    EXPECT_NE(ranOn, caller);
    ASSERT_EQ(written.size(), 1000u);
    EXPECT_EQ(written.back(), 999);
    thread.Join(); // a second join does nothing
}

TEST(Thread, DestroyingOrReplacingAThreadWaitsForItsBody) {
    std::atomic<int> done{0};
    auto slowBody = [&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ++done;
    };
    { platform::Thread thread(slowBody); }
    EXPECT_EQ(done.load(), 1);

    platform::Thread moved(slowBody);
    platform::Thread target = std::move(moved);
    EXPECT_FALSE(moved.Joinable());
    // The first body is waited for before the second, which holds until released, takes its
    // place.
    std::atomic<bool> release{false};
    target = platform::Thread([&] {
        while (!release.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        done += 10;
    });
    EXPECT_EQ(done.load(), 2);
    release = true;
    target.Join();
    EXPECT_EQ(done.load(), 12);
}

} // namespace
