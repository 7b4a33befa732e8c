// The built web app, served from one folder (the web root).
//
// A URL path is percent-decoded once and split into segments; ".." and "."
// segments, NUL bytes and backslashes are refused, and the file found is
// resolved through every symlink and must still lie inside the real web
// root — so no spelling of a path, encoded or linked, reaches a file outside.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace asterism::server {

struct StaticFile {
    int status = 200;  // 200, or 400/403/404 with `error` set
    std::string error;
    std::filesystem::path file;  // the file to send (maybe the .br/.gz sibling)
    std::uint64_t size = 0;
    std::string content_type;
    std::string content_encoding;        // "", "br" or "gzip"
    std::string etag;                    // quoted
    bool compressible_variants = false;  // a .br/.gz sibling exists: answers vary by encoding
};

class StaticFiles {
public:
    // `root` need not exist yet (the web build may come later); each lookup
    // resolves it again.
    explicit StaticFiles(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // `target_path` is the URL path without its query ("/index.html").
    // `accept_encoding` is the request's Accept-Encoding header.
    StaticFile lookup(std::string_view target_path, std::string_view accept_encoding) const;

    static std::string content_type_for(const std::filesystem::path& file);

private:
    std::filesystem::path root_;
};

// Whether an Accept-Encoding header allows `coding` (q > 0, or "*").
bool accepts_encoding(std::string_view header, std::string_view coding);

}  // namespace asterism::server
