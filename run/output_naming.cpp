// Output file naming.
#include "run/output_naming.h"

#include <filesystem>

#include "platform/codepage.h"

std::string JoinOutputPath(const std::string& folder, const std::string& name) {
    const auto& codePage = platform::ActiveCodePage();
    std::size_t lastSeparator = codePage.FindLast(folder, platform::kPathSeparator);
    if (folder.empty() || lastSeparator == folder.size() - 1) {
        return folder + name;
    }
    return folder + platform::kPathSeparator + name;
}

std::string NumberedOutputName(const std::string& path, int number) {
    // The number goes before the extension of the file name; a '.' in a folder name does not
    // count, and a name without '.' gets the number at its end.
    const auto& codePage = platform::ActiveCodePage();
    std::size_t nameStart = codePage.FindLast(path, platform::kPathSeparator);
    nameStart = nameStart == platform::AnsiCodePage::npos ? 0 : nameStart + 1;
    std::size_t dot = codePage.FindLast(std::string_view(path).substr(nameStart), '.');
    std::size_t split = dot == platform::AnsiCodePage::npos ? path.size() : nameStart + dot;
    return path.substr(0, split) + "(" + std::to_string(number) + ")" + path.substr(split);
}

bool AnyOutputNameFree(const std::string& path, int limit) {
    auto free = [](const std::string& candidate) {
        // A name that cannot even be examined is left for the creation to judge.
        std::error_code ec;
        const auto type = std::filesystem::symlink_status(candidate, ec).type();
        return type == std::filesystem::file_type::not_found ||
               type == std::filesystem::file_type::none;
    };
    if (free(path)) {
        return true;
    }
    for (int n = 1; n <= limit; ++n) {
        if (free(NumberedOutputName(path, n))) {
            return true;
        }
    }
    return false;
}

platform::File CreateUniqueFile(std::string& path, int limit) {
    // Every name is tried in the one folder opened here, so a folder swapped for a link while
    // the names are tried cannot send a file elsewhere.
    const auto [folderPath, firstName] = platform::SplitFolderAndName(path);
    const platform::Directory folder = platform::Directory::Open(folderPath);
    platform::CreateNewResult result = platform::CreateNewResult::Failed;
    platform::File file = folder.CreateNewFile(firstName, &result);
    if (file.IsOpen() || result != platform::CreateNewResult::NameExists) {
        return file;
    }

    for (int n = 1; n <= limit; ++n) {
        std::string candidate = NumberedOutputName(path, n);
        file = folder.CreateNewFile(platform::SplitFolderAndName(candidate).second);
        if (file.IsOpen()) {
            path = std::move(candidate);
            return file;
        }
    }
    return platform::File();
}
