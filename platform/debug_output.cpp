// Debugger output: the sink tests install, shared by both systems; each system's own output is
// behind detail::SystemDebugOutput.
#include "platform/debug_output.h"

#include <mutex>

namespace platform {
namespace {

std::mutex g_sinkMutex;
std::function<void(std::string_view)> g_sink;

} // namespace

void OutputDebugStringA(const char* text) {
    if (text == nullptr) {
        return;
    }
    {
        std::lock_guard<std::mutex> lock(g_sinkMutex);
        if (g_sink) {
            g_sink(text);
            return;
        }
    }
    detail::SystemDebugOutput(text);
}

void SetDebugOutputSink(std::function<void(std::string_view)> sink) {
    std::lock_guard<std::mutex> lock(g_sinkMutex);
    g_sink = std::move(sink);
}

} // namespace platform
