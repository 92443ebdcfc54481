// What docsalve-cli says about itself when asked rather than run: --help and --version.
#pragma once

#include <string>

enum class CliInfoRequest { None, Help, Version };

// --help (or -h) or --version among the arguments before "--"; the first one found wins.
CliInfoRequest FindCliInfoRequest(int argc, const char* const* argv);

// The usage with what a user needs besides it: where the report logs go, what the recovered
// files' permissions are, and where the manual is.
std::string CliHelpText();

// "docsalve-cli VERSION".
std::string CliVersionText();
