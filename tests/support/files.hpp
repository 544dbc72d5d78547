/*
 * Ties a scratch directory's life to one object's scope and moves file contents in binary mode, so
 * line ends stay as written.
 */
#pragma once
// Files for tests: a private folder removed with everything in it, and whole-file reads and writes.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace zelm::test {

class TempFolder {
public:
    TempFolder() {
        // mkdtemp replaces the six trailing X's in place, so the pattern must be a mutable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "zelm-test-XXXXXX").string();
        path = ::mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ec;
        // Gives the owner access again, since a folder left read-only would keep its entries from
        // being removed; error codes keep the destructor from throwing.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(path, ec);
    }
    // A copy would remove the same folder a second time.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    [[nodiscard]] std::string file(const char* name) const { return (path / name).string(); }
    std::filesystem::path path;
};

inline std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    // A file that can't be opened reads as an empty string.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeAll(const std::filesystem::path& p, const std::string& bytes) {
    // Replaces existing contents; the temporary stream closes when this statement ends, so a
    // following read sees the bytes.
    std::ofstream(p, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace zelm::test
