// The --help and --version texts.
#include "cli/cli_info.h"

#include "cli/cli_options.h"

#include <string_view>

// Scans the arguments in order and returns at the first --help, -h or --version, so "--version
// --help" gives Version. A "--" ends the search, so after it those words count as paths. It does
// not know which options take a value, so "--key --help" still finds Help.
CliInfoRequest FindCliInfoRequest(int argc, const char* const* argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--") {
            break;
        }
        if (arg == "--help" || arg == "-h") {
            return CliInfoRequest::Help;
        }
        if (arg == "--version") {
            return CliInfoRequest::Version;
        }
    }
    return CliInfoRequest::None;
}

// The help is the parser's kCliUsage text, followed by the two info options and notes on
// permissions, report logs and the manual, so the usage is written once for both uses.
std::string CliHelpText() {
    std::string text = kCliUsage;
    text += "\n"
            "  -h, --help      show this help and exit\n"
            "      --version   show the version and exit\n"
            "\n"
            "Recovered files are readable by their owner only (mode 0600, folders made for them\n"
            "0700). Run through sudo or pkexec, they belong to the user who started the program,\n"
            "and nothing is written through a symbolic link that user could have planted.\n"
            "\n"
            "Each run's report log goes to $XDG_STATE_HOME/docsalve (usually\n"
            "~/.local/state/docsalve). On a terminal the progress updates in one line; when\n"
            "standard output is not a terminal, progress and notices go to standard error.\n"
            "\n"
            "See docsalve-cli(1) for the whole manual.\n";
    return text;
}

// DOCSALVE_VERSION is a macro supplied at build time; the result ends with a newline, ready to
// print as is.
std::string CliVersionText() {
    return std::string("docsalve-cli ") + DOCSALVE_VERSION + "\n";
}
