// A folder under the system temporary folder, removed with everything in it
// when the test ends; and the mode of a file the tests check is private.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace asterism::server::testing {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "asterism-test-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("TempDir: mkdtemp failed");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// The permission bits of `p` (0600, 0700, ...); all bits set when it cannot
// be read, so a missing file never passes for a private one.
inline unsigned mode_of(const std::filesystem::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0) return ~0u;
    return st.st_mode & 0777;
}

}  // namespace asterism::server::testing
