// Parsing of docsalve-cli's arguments.
#include "cli/cli_options.h"

#include <cstdlib>
#include <string_view>

const char* const kCliUsage =
    "usage: docsalve-cli [--device PATH [--partition N]] [--key FILE]... [--json FILE|-]\n"
    "                    [--keep-tree] [--same-volume] [--large ask|yes|no] [--carve]\n"
    "                    ROOT OUTPUT\n"
    "\n"
    "Walks the directory tree ROOT, decrypts every .WNCRY container whose file key one of the\n"
    "private keys unwraps, looks for the deleted original of every other container on the raw\n"
    "volume, and writes what it recovers into OUTPUT (created when absent) without overwriting\n"
    "anything there.\n"
    "\n"
    "ROOT may also be an image file (a volume, a whole disk with an MBR or a GPT, or an E01\n"
    "image) or a block device: its NTFS volume is then read directly, without a mount, and its\n"
    "paths are shown as ROOT:/folder/name; --partition N picks the partition. Names on the\n"
    "volume that hold '/', '\\', control characters or are just \".\" or \"..\" are shown and\n"
    "written with those characters as %XX (\"a%2Fb.docx\").\n"
    "\n"
    "  --device PATH   the raw volume: a block device or an image of a volume or of a whole\n"
    "                  disk (default: the block device mounted at ROOT)\n"
    "  --partition N   on a disk with a partition table, use partition N (from 1) rather than\n"
    "                  the first NTFS partition\n"
    "  --key FILE      a 2048-bit RSA private key in PRIVATEKEYBLOB form, tried after the\n"
    "                  built-in key; may be repeated\n"
    "  --json FILE     write each result as a line of JSON into FILE as it happens, and a\n"
    "                  summary line at the end; FILE must not exist; - for standard output\n"
    "  --keep-tree     put each recovered file into OUTPUT under its container's folder path\n"
    "                  relative to ROOT, so that files of one name in many folders all fit\n"
    "  --same-volume   allow OUTPUT on the volume being recovered (writing there can\n"
    "                  overwrite the deleted originals that are still to be restored)\n"
    "  --large ANSWER  answer to restoring files over 100 MB: ask, yes or no (default: ask on a\n"
    "                  terminal, yes otherwise)\n"
    "  --carve         after the walk, look for the documents that neither decrypt nor restore\n"
    "                  intact in the volume's free clusters, by the type their name gives and\n"
    "                  the size their container records; reads all free space once\n"
    "\n"
    "Exit status: 0 every container recovered (or none found), 1 some container not recovered\n"
    "or passed over, 2 bad usage or a check before the walk failed, 130 stopped by SIGINT, 143\n"
    "stopped by SIGTERM.\n";

// Reads argv from index 1 in one pass. Options and positionals may be mixed in any order, and only
// exactly two positionals are accepted. A repeated --device, --partition, --json or --large keeps
// its last value, while each --key adds another file. On the first error the function returns
// nothing and leaves the text in `error`.
std::optional<CliOptions> ParseCliOptions(int argc, const char* const* argv, std::string& error) {
    CliOptions options;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        // Consumes the next argument as this option's value whatever it looks like, so "--device
        // --carve" takes "--carve" as the device path. It fails only when the option is the last
        // argument.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = std::string(arg) + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (arg == "--device") {
            if (!value(options.device)) {
                return std::nullopt;
            }
        } else if (arg == "--partition") {
            std::string number;
            if (!value(number)) {
                return std::nullopt;
            }
            // strtol alone would accept "" (end points at the terminator) and stop at the first
            // non-digit. That is why the empty string and any leftover character are tested: "3x"
            // and "" are refused. "0" and "129" fail the range, while "7" passes.
            char* end = nullptr;
            const long n = std::strtol(number.c_str(), &end, 10);
            if (number.empty() || *end != '\0' || n < 1 || n > 128) {
                error = "--partition takes a partition number from 1 to 128";
                return std::nullopt;
            }
            options.partition = static_cast<int>(n);
        } else if (arg == "--key") {
            std::string key;
            if (!value(key)) {
                return std::nullopt;
            }
            options.keys.push_back(std::move(key));
        } else if (arg == "--json") {
            if (!value(options.jsonPath)) {
                return std::nullopt;
            }
        } else if (arg == "--keep-tree") {
            options.keepTree = true;
        } else if (arg == "--same-volume") {
            options.sameVolume = true;
        } else if (arg == "--carve") {
            options.carve = true;
        } else if (arg == "--large") {
            std::string answer;
            if (!value(answer)) {
                return std::nullopt;
            }
            // The text must match exactly, so "Yes" or "y" is refused. Leaving the option out
            // keeps `large` unset, which is different from Ask.
            if (answer == "ask") {
                options.large = LargeFileAnswer::Ask;
            } else if (answer == "yes") {
                options.large = LargeFileAnswer::Yes;
            } else if (answer == "no") {
                options.large = LargeFileAnswer::No;
            } else {
                error = "--large takes ask, yes or no";
                return std::nullopt;
            }
        } else if (arg == "--") {
            // Everything after "--" is positional, even if it starts with '-', which lets ROOT or
            // OUTPUT be named like an option. Once the inner loop reaches argc, the outer loop
            // ends.
            for (++i; i < argc; ++i) {
                positional.emplace_back(argv[i]);
            }
        } else if (arg.size() > 1 && arg[0] == '-') {
            error = "unknown option " + std::string(arg);
            return std::nullopt;
        } else {
            positional.emplace_back(arg);
        }
    }
    // Both too few and too many paths end here: "a b c" is refused just as "a" is.
    if (positional.size() != 2) {
        error = "ROOT and OUTPUT are required";
        return std::nullopt;
    }
    options.root = positional[0];
    options.output = positional[1];
    // Checked after the count because an explicit "" argument counts as a positional.
    if (options.root.empty() || options.output.empty()) {
        error = "ROOT and OUTPUT must not be empty";
        return std::nullopt;
    }
    return options;
}
