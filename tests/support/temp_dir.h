// A fresh folder under the system's temporary folder, removed with everything in it at the
// end of the test.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#ifdef _WIN32
#include <random>
#endif
#include <string>
#include <vector>

namespace testsupport {

class TempDir {
public:
    TempDir() {
#ifdef _WIN32
        // No mkdtemp: a random name, taken only when create_directory made it anew.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && m_path.empty(); ++attempt) {
            const auto path = std::filesystem::temp_directory_path() /
                              ("docsalve-test-" + std::to_string(random()));
            std::error_code ec;
            if (std::filesystem::create_directory(path, ec)) {
                m_path = path.string();
            }
        }
#else
        std::string pattern = (std::filesystem::temp_directory_path() / "docsalve-test-XXXXXX");
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        char* made = ::mkdtemp(buffer.data());
        m_path = made != nullptr ? made : "";
#endif
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    [[nodiscard]] const std::string& Path() const {
        return m_path;
    }
    [[nodiscard]] std::string operator/(const std::string& name) const {
#ifdef _WIN32
        // Tests name subfolders with '/'; the code under test splits at the native separator.
        std::string native = name;
        std::replace(native.begin(), native.end(), '/', '\\');
        return m_path + "\\" + native;
#else
        return m_path + "/" + name;
#endif
    }

private:
    std::string m_path;
};

inline void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace testsupport
