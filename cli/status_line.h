// The live progress of a run: on a terminal one line that updates in place and always fits the
// terminal's width (read anew after every resize); without a terminal a plain line now and
// then, so that a log of the run shows it alive without filling up.
#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

enum class StatusLineMode {
    Off,   // nothing is shown
    Live,  // a terminal: one line rewritten in place
    Plain, // no terminal: a whole line at most every kPlainStatusInterval
};

// The least time between two plain progress lines.
constexpr std::chrono::seconds kPlainStatusInterval{5};

class StatusLine {
public:
    StatusLine(std::FILE* stream, StatusLineMode mode);

    // Shows `counters` and then `detail` (a path from the volume, escaped here); on a terminal
    // the detail is cut in its middle so that the line fits.
    void Show(std::string_view counters, std::string_view detail);
    // Removes the live line before other text is printed on its stream.
    void Clear();

    [[nodiscard]] std::FILE* Stream() const { return m_stream; }
    [[nodiscard]] StatusLineMode Mode() const { return m_mode; }

    // The terminal's width for a live line; tests set it, 0 reads it from the terminal again.
    void SetColumnsForTesting(std::size_t columns) { m_columnsOverride = columns; }

private:
    std::size_t Columns();

    std::FILE* m_stream;
    StatusLineMode m_mode;
    bool m_shown = false;
    std::size_t m_columns = 0;
    std::size_t m_columnsOverride = 0;
    std::chrono::steady_clock::time_point m_lastPlain{};
    bool m_plainShown = false;
};

// The mode for a stream: Live on a terminal, else Plain.
StatusLineMode StatusLineModeFor(std::FILE* stream);
