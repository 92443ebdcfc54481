// Output-folder operations beyond plain file creation: giving a finished file its final name
// without ever replacing a file that already bears it, and making the folders below the output
// folder that keep a tree's layout.
#pragma once

#include <string>

#include "platform/file.h"

namespace platform {

// Gives the file at `from` the name `to`, both in one folder. NameExists when
// `to` is taken, and then nothing was touched; Failed for any other reason, `from` unchanged.
// Where the file system cannot rename without replacing, a hard link to `to` followed by the
// removal of `from` does the same.
CreateNewResult RenameNoReplace(const std::string& from, const std::string& to);

// Makes the folders of `relative` (components separated by kPathSeparator) below the existing
// folder `base`, each one only if absent. False when a component cannot be made or exists as
// anything but a folder; run as root for a user, a link that user planted is never followed.
bool MakeSubfolders(const std::string& base, const std::string& relative);

} // namespace platform
