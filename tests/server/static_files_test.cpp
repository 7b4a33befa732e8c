/*
 * Tests how a request target and an Accept-Encoding value are turned into a file on disk. The
 * fixture builds a new web root for each test that uses it, with compressed siblings, a subfolder,
 * and links that stay inside or lead outside. StaticFiles::lookup answers with status 200 and a
 * resolved file, or with an error status, a text and no file. The tests go through tables of
 * targets and compare that answer, so a new rule is best added as a row.
 */
#include "static_files.hpp"

#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace asterism::server {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// A web root with a secret file next to it and links that point out of it.
class StaticFilesTest : public ::testing::Test {
protected:
    // app.js has both compressed siblings, app.wasm has gzip only and index.html has none, which
    // lets the encoding test tell preference, fallback and absence apart. The folders come first
    // because opening a file for writing does not create its parents.
    void SetUp() override {
        fs::create_directories(root() / "sub");
        fs::create_directories(dir_ / "outside");
        write(root() / "index.html", "<!doctype html>");
        write(root() / "app.js", "js");
        write(root() / "app.js.br", "js-br");
        write(root() / "app.js.gz", "js-gz");
        write(root() / "app.wasm", "wasm");
        write(root() / "app.wasm.gz", "wasm-gz");
        write(root() / "sub" / "index.html", "sub");
        write(root() / "stars.bin", "data");
        write(dir_ / "secret.txt", "secret");
        write(dir_ / "outside" / "secret.txt", "secret");
        fs::create_symlink(dir_ / "secret.txt", root() / "link-out");
        // A link in the middle of a path, as opposed to link-out, which is the last part. Checking
        // the final name alone would let /dir-out/secret.txt through.
        fs::create_directory_symlink(dir_ / "outside", root() / "dir-out");
        fs::create_symlink(root() / "app.js", root() / "link-in.js");
    }
    static void write(const fs::path& p, const std::string& text) { std::ofstream(p) << text; }
    fs::path root() const { return dir_ / "web"; }

    TempDir dir_;
};

TEST_F(StaticFilesTest, ServesFilesWithTheirTypes) {
    const StaticFiles files(root());
    // %61 is 'a', so an escaped target finds the same file as the plain one. /sub has the same
    // answer with and without the slash: the index.html in that folder.
    const struct {
        const char* target;
        const char* file;
        const char* type;
    } cases[] = {
        {"/", "index.html", "text/html; charset=utf-8"},
        {"/index.html", "index.html", "text/html; charset=utf-8"},
        {"/app.js", "app.js", "text/javascript; charset=utf-8"},
        {"/app.wasm", "app.wasm", "application/wasm"},
        {"/stars.bin", "stars.bin", "application/octet-stream"},
        {"/sub", "sub/index.html", "text/html; charset=utf-8"},
        {"/sub/", "sub/index.html", "text/html; charset=utf-8"},
        {"/%61pp.js", "app.js", "text/javascript; charset=utf-8"},
        {"/link-in.js", "app.js", "text/javascript; charset=utf-8"},  // a link inside the root
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const StaticFile f = files.lookup(c.target, "");
        ASSERT_EQ(f.status, 200) << f.error;
        // lookup returns a path with its links resolved, so the expected one is resolved too. This
        // is how /link-in.js is seen to end at app.js, and it keeps the test working where the
        // temporary folder is itself behind a link.
        EXPECT_EQ(f.file, fs::canonical(root() / c.file));
        EXPECT_EQ(f.content_type, c.type);
        // With no Accept-Encoding the plain file is served, although app.js has compressed
        // siblings.
        EXPECT_EQ(f.content_encoding, "");
        EXPECT_FALSE(f.etag.empty());
    }
}

TEST_F(StaticFilesTest, NoPathLeavesTheRoot) {
    const StaticFiles files(root());
    // Targets refused for their form give 400: dot segments, also when escaped as %2e or joined by
    // %2f, a backslash, a NUL, a broken escape, no leading slash. Well-formed targets that resolve
    // outside the root give 404, the same status as a file that does not exist.
    const struct {
        const char* target;
        int status;
    } cases[] = {
        {"/../secret.txt", 400},
        {"/sub/../../secret.txt", 400},
        {"/%2e%2e/secret.txt", 400},
        {"/%2E%2E%2Fsecret.txt", 400},
        {"/sub/..%2f..%2fsecret.txt", 400},
        {"/./index.html", 400},
        {"/..\\secret.txt", 400},
        {"/index.html%00.js", 400},
        {"/%zz", 400},
        {"relative", 400},
        {"/link-out", 404},
        {"/dir-out/secret.txt", 404},
        {"/missing.js", 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const StaticFile f = files.lookup(c.target, "");
        EXPECT_EQ(f.status, c.status);
        EXPECT_FALSE(f.error.empty());
        EXPECT_TRUE(f.file.empty());
    }
}

TEST_F(StaticFilesTest, PrecompressedSiblingsFollowAcceptEncoding) {
    const StaticFiles files(root());
    // br wins over gzip when both are allowed, even if the client names gzip first. q=0 forbids an
    // encoding, so "br;q=0, gzip;q=0.5" falls to gzip. "*" allows br. app.wasm has no br sibling
    // and gets gzip, and index.html has neither and is sent as it is.
    const struct {
        const char* target;
        const char* accept;
        const char* encoding;
        const char* file;
    } cases[] = {
        {"/app.js", "gzip, deflate, br", "br", "app.js.br"},
        {"/app.js", "gzip", "gzip", "app.js.gz"},
        {"/app.js", "br;q=0, gzip;q=0.5", "gzip", "app.js.gz"},
        {"/app.js", "br;q=0, gzip;q=0", "", "app.js"},
        {"/app.js", "*", "br", "app.js.br"},
        {"/app.js", "", "", "app.js"},
        {"/app.wasm", "br, gzip", "gzip", "app.wasm.gz"},
        {"/index.html", "br, gzip", "", "index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.target) + " / " + c.accept);
        const StaticFile f = files.lookup(c.target, c.accept);
        ASSERT_EQ(f.status, 200);
        EXPECT_EQ(f.content_encoding, c.encoding);
        EXPECT_EQ(f.file, fs::canonical(root() / c.file));
        // The type is the original file's, not the compressed sibling's.
        EXPECT_EQ(f.content_type, StaticFiles::content_type_for(c.target));
    }
}

TEST_F(StaticFilesTest, AMissingRootIsA404NamingIt) {
    // A root that does not exist is no error at construction; it shows up as the answer to the
    // first lookup.
    const StaticFile f = StaticFiles(dir_ / "no-web").lookup("/", "");
    EXPECT_EQ(f.status, 404);
    EXPECT_NE(f.error.find("no-web"), std::string::npos) << f.error;
}

}  // namespace
}  // namespace asterism::server
