// Answers to the restore's questions on the command line.
#include "cli/terminal_message_box.h"

#include <cstdio>

#include "cli/cli_receiver.h"
#include "platform/terminal.h"

int TerminalMessageBox::Show(const std::string& text, const std::string& caption,
                             std::uint32_t type) {
    const std::uint32_t buttons = type & platform::kMessageBoxButtonsMask;
    const bool question = buttons == platform::MB_OKCANCEL || buttons == platform::MB_YESNO;
    const int yes = buttons == platform::MB_YESNO ? platform::IDYES : platform::IDOK;
    const int no = buttons == platform::MB_YESNO ? platform::IDNO : platform::IDCANCEL;

    if (!question) {
        // The live status line may be on standard error too: the notice starts a line of its
        // own rather than mixing into it.
        if (m_receiver != nullptr) {
            m_receiver->ClearStatus();
        }
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return platform::IDOK;
    }
    if (m_answer == LargeFileAnswer::Yes) {
        return yes;
    }
    if (m_answer == LargeFileAnswer::No) {
        return no;
    }
    const auto line = platform::AskOnTerminal(text + " [y/n] ", [this] {
        if (m_receiver != nullptr) {
            m_receiver->ClearStatus();
        }
    });
    if (!line) {
        // No terminal to ask on at all: the restore goes ahead, as a run without one would.
        return yes;
    }
    return !line->empty() && ((*line)[0] == 'y' || (*line)[0] == 'Y') ? yes : no;
}
