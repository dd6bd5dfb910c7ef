/*
 * Gives tests a scratch folder tied to an object's lifetime, with helpers that write and read
 * whole files as plain bytes.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace wrenfal::testing {

// A fresh folder under the system's temporary folder, removed with everything in it.
class TestFolder {
public:
    TestFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "wrenfal-test-XXXXXX").string();
        // mkdtemp() writes the chosen name over the X's, so the pattern is a real path only after
        // this call.
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;
    ~TestFolder() {
        // A destructor must not throw, so a failed removal just leaves the files behind.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes missing parent folders first and replaces the content of an existing file.
inline void writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& path) {
    std::error_code error;
    std::string bytes(std::size_t(std::filesystem::file_size(path, error)), '\0');
    if (error)
        return {};
    std::ifstream in(path, std::ios::binary);
    in.read(bytes.data(), std::streamsize(bytes.size()));
    // Keeps only what was read, should the file have shrunk since it was measured.
    bytes.resize(std::size_t(in.gcount()));
    return bytes;
}

} // namespace wrenfal::testing
