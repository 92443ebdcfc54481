// Text from the volume shown on a terminal. File names are chosen by whoever wrote the volume:
// a control character or an escape sequence in one must not drive the user's terminal, and a
// newline in one must not split a result line. Widths count terminal columns, so that a line
// of Chinese names still fits the terminal it is drawn on.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// `bytes` with every control character (C0, DEL, and the C1 controls and the bidirectional
// overrides in UTF-8) and every byte that is not part of valid UTF-8 shown as a C-style escape
// (\n, \t, \e, \xNN, \u202E); a backslash is doubled so that the escapes stay unambiguous.
// Text in the system's narrow encoding other than UTF-8 (the ANSI code page on Windows) is
// converted to UTF-8 first.
std::string EscapeForTerminal(std::string_view text);

// The columns that valid UTF-8 `text` takes on a terminal: 2 for East Asian wide and
// full-width characters, 0 for combining marks, 1 for the rest.
std::size_t DisplayWidth(std::string_view text);

// `text` whole when it takes at most `columns` columns; otherwise its beginning, "...", and its
// end, cut on character boundaries so that the whole takes at most `columns` columns.
std::string FitToColumns(std::string_view text, std::size_t columns);
