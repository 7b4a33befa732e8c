/*
 * Turns a URL path and an Accept-Encoding header into the file to send, with its type, size and
 * entity tag, or into a refusal with a status and reason. The path is decoded, split, checked and
 * joined to the real root; inside_root() then resolves symlinks and confirms that the result is a
 * regular file below that root. After that a precompressed sibling may take the file's place, if
 * the header allows its coding. Nothing is cached: each lookup asks the file system again, so
 * files can change while the server runs.
 */
#include "static_files.hpp"

#include "store_path.hpp"

#include <sys/stat.h>

#include <array>
#include <cctype>
#include <utility>

namespace asterism::server {

namespace fs = std::filesystem;

namespace {

struct TypeEntry {
    std::string_view extension;
    std::string_view type;
};

// Extensions are lower case with their dot, because content_type_for() lowers the file's extension
// and compares for equality.
constexpr std::array<TypeEntry, 22> kTypes{{
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".webmanifest", "application/manifest+json"},
    {".wasm", "application/wasm"},
    {".txt", "text/plain; charset=utf-8"},
    {".svg", "image/svg+xml"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".webp", "image/webp"},
    {".gif", "image/gif"},
    {".ico", "image/x-icon"},
    {".woff2", "font/woff2"},
    {".woff", "font/woff"},
    {".mp3", "audio/mpeg"},
    {".ogg", "audio/ogg"},
    {".wav", "audio/wav"},
}};

std::string lower(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 can be when char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

StaticFile refuse(int status, std::string error) {
    StaticFile f;
    f.status = status;
    f.error = std::move(error);
    return f;
}

// The real path of `candidate` when it is a regular file inside `real_root`.
bool inside_root(const fs::path& real_root, const fs::path& candidate, fs::path& real, std::uint64_t& size, std::string& etag) {
    std::error_code ec;
    // Resolves every symlink and fails when the file does not exist, so the comparison below works
    // on the real location and not on the name that was asked for.
    real = fs::canonical(candidate, ec);
    if (ec) return false;
    const std::string root_text = real_root.string();
    const std::string real_text = real.string();
    // A shared prefix is not enough; it must end at a separator. With the root "/srv/web" (8
    // characters), "/srv/web/a" has '/' at index 8 and passes, while "/srv/web2/a" has '2' there
    // and fails. The size test comes first so that this index exists. A root that already ends in
    // '/' needs no further separator.
    if (real_text.size() <= root_text.size() || real_text.compare(0, root_text.size(), root_text) != 0 ||
        (root_text.back() != '/' && real_text[root_text.size()] != '/')) {
        return false;
    }
    struct stat st {};
    if (::stat(real.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    size = static_cast<std::uint64_t>(st.st_size);
    // Appended piece by piece: GCC 12 at -O3 misreads `"literal" + string`
    // chains as overlapping copies (-Wrestrict).
    etag.assign(1, '"');
    // The tag is built from size and modification time without reading the file: 1200 bytes
    // changed at second 1700000000 and nanosecond 5 give "1200-1700000000.5", quotes included.
    etag += std::to_string(st.st_size);
    etag += '-';
    etag += std::to_string(st.st_mtim.tv_sec);
    etag += '.';
    etag += std::to_string(st.st_mtim.tv_nsec);
    etag += '"';
    return true;
}

}  // namespace

bool accepts_encoding(std::string_view header, std::string_view coding) {
    // Comma-separated codings, each with an optional ";q=VALUE".
    std::size_t start = 0;
    // A coding named in the header outranks "*", wherever each stands. For "gzip;q=0, *", gzip is
    // refused by name while br is accepted through the star.
    bool star = false;
    bool named = false;
    bool named_ok = false;
    while (start <= header.size()) {
        std::size_t comma = header.find(',', start);
        if (comma == std::string_view::npos) comma = header.size();
        std::string_view item = header.substr(start, comma - start);
        start = comma + 1;
        std::string_view name = item.substr(0, item.find(';'));
        while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
        while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
        bool ok = true;
        if (const std::size_t q = item.find("q="); q != std::string_view::npos) {
            std::string_view value = item.substr(q + 2);
            // q=0, q=0.0, q=0.000 refuse the coding.
            ok = false;
            // Any digit from 1 to 9 makes the weight positive, so "0.5" is accepted and "0.000" is
            // not. The scan stops at a space or ';' to leave later parameters out.
            for (char c : value) {
                if (c >= '1' && c <= '9') ok = true;
                if (c == ' ' || c == ';') break;
            }
        }
        // Only the header's side is lowered, so callers must pass `coding` in lower case.
        const std::string lname = lower(name);
        if (lname == coding) {
            named = true;
            named_ok = ok;
        } else if (lname == "*") {
            star = ok;
        }
        if (comma == header.size()) break;
    }
    return named ? named_ok : star;
}

StaticFiles::StaticFiles(fs::path root) : root_(std::move(root)) {}

std::string StaticFiles::content_type_for(const fs::path& file) {
    const std::string ext = lower(file.extension().string());
    for (const TypeEntry& t : kTypes) {
        if (t.extension == ext) return std::string(t.type);
    }
    return "application/octet-stream";
}

StaticFile StaticFiles::lookup(std::string_view target_path, std::string_view accept_encoding) const {
    if (target_path.empty() || target_path.front() != '/') {
        return refuse(400, "the request target must start with '/'");
    }
    // Decoding comes before the split and the segment checks, so "%2e%2e" is seen as ".." and
    // "%2F" acts as a separator.
    const std::optional<std::string> decoded = wire::percentDecode(target_path, false);
    if (!decoded) return refuse(400, "the path holds a malformed %-escape");
    if (decoded->find('\0') != std::string::npos || decoded->find('\\') != std::string::npos) {
        return refuse(400, "the path holds a NUL byte or a backslash");
    }
    fs::path relative;
    std::size_t start = 1;
    while (start <= decoded->size()) {
        std::size_t slash = decoded->find('/', start);
        if (slash == std::string::npos) slash = decoded->size();
        const std::string segment = decoded->substr(start, slash - start);
        start = slash + 1;
        if (segment == ".." || segment == ".") {
            return refuse(400, "the path holds a \".\" or \"..\" segment");
        }
        // Empty segments are dropped, so "//a///b" becomes "a/b". No segment can start with '/',
        // which would make the append replace the path built so far.
        if (!segment.empty()) relative /= segment;
    }
    const bool wants_directory = decoded->back() == '/';

    std::error_code ec;
    const fs::path real_root = fs::canonical(root_, ec);
    if (ec) return refuse(404, "no web app is installed at " + root_.string());

    fs::path candidate = real_root / relative;
    // A directory asked for without its final slash is answered with its index.html directly, not
    // with a redirect.
    if (wants_directory || relative.empty() || fs::is_directory(candidate, ec)) {
        candidate /= "index.html";
    }

    StaticFile found;
    if (!inside_root(real_root, candidate, found.file, found.size, found.etag)) {
        // Absent, not a regular file, or (through a symlink) outside the root:
        // all look the same from outside.
        return refuse(404, "no such file: " + std::string(target_path));
    }
    // The type is taken before a sibling can replace the file, so "app.wasm.br" is still sent as
    // application/wasm.
    found.content_type = content_type_for(found.file);

    // Precompressed siblings, built next to the file ("app.wasm.br").
    static constexpr std::pair<std::string_view, std::string_view> kCodings[] = {{"br", ".br"}, {"gzip", ".gz"}};
    // The order here is the preference: br wins when the client accepts both. The header's weights
    // only say yes or no and are not ranked.
    for (const auto& [coding, suffix] : kCodings) {
        fs::path sibling = found.file;
        sibling += suffix;
        fs::path real;
        std::uint64_t size = 0;
        std::string etag;
        if (!inside_root(real_root, sibling, real, size, etag)) continue;
        // Set even when the client accepts no such coding, since the plain answer then also
        // depends on the request header.
        found.compressible_variants = true;
        if (found.content_encoding.empty() && accepts_encoding(accept_encoding, coding)) {
            found.file = real;
            found.size = size;
            found.content_encoding = std::string(coding);
            // The compressed bytes are a different representation, so they carry the sibling's own
            // tag.
            found.etag = etag;
        }
    }
    return found;
}

}  // namespace asterism::server
