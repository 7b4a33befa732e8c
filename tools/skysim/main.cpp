// skysim: runs scenario scripts against the real engine, headless.
//
//   skysim [--scenes DIR] [--log] FILE...     (FILE "-" reads standard input)
//   skysim --grammar                          (the grammar page, docs/scenario-grammar.md)
//
// The script format: docs/scenario.md.
//
// Exit status: 0 when every expect held, 1 when one failed, 2 when a file
// could not be read or parsed or named something that does not exist. The
// last line printed is "N passed, N failed" over all files.
#include <cstdio>
#include <string>
#include <vector>

#include "app/registry.hpp"
#include "engine/engine.hpp"
#include "runner.hpp"

#ifndef ASTERISM_DEFAULT_SCENES
#define ASTERISM_DEFAULT_SCENES "data"
#endif

using namespace asterism;

namespace {

void line(std::FILE* to, std::string_view text) {
    // Both streams carry lines of one report; keep them in order when merged.
    std::fflush(to == stdout ? stderr : stdout);
    std::fwrite(text.data(), 1, text.size(), to);
    std::fputc('\n', to);
    std::fflush(to);
}

std::string readAll(std::FILE* f) {
    std::string out;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

constexpr const char* kUsage = "usage: skysim [--scenes DIR] [--log] FILE... (FILE - reads standard input)";

}  // namespace

// A usage error still ends with the summary line that callers read.
int usageError(const std::string& what) {
    line(stderr, "skysim: " + what + " (" + kUsage + ")");
    line(stdout, "0 passed, 0 failed");
    return 2;
}

int main(int argc, char** argv) {
    std::string scenes = ASTERISM_DEFAULT_SCENES;
    bool echoLog = false;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--scenes") {
            if (i + 1 >= argc) return usageError("--scenes needs a folder");
            scenes = argv[++i];
        } else if (a == "--log") {
            echoLog = true;
        } else if (a == "--grammar") {
            // The grammar page of docs/ (docs/scenario-grammar.md).
            const std::string g = skysim::grammarReference();
            std::fwrite(g.data(), 1, g.size(), stdout);
            return 0;
        } else if (a == "--help" || a == "-h") {
            line(stdout, kUsage);
            return 0;
        } else if (a.size() > 1 && a[0] == '-') {
            return usageError("unknown option " + a);
        } else {
            files.push_back(a);
        }
    }
    if (files.empty()) return usageError("no script given");

    DirectorySceneLibrary library(scenes);
    skysim::Output out;
    out.out = [](std::string_view s) { line(stdout, s); };
    out.err = [](std::string_view s) { line(stderr, s); };
    if (echoLog) out.log = [](std::string_view s) { line(stdout, std::string("log: ") + std::string(s)); };

    int passed = 0, failed = 0;
    bool error = false;
    for (const std::string& f : files) {
        std::string text, name = f == "-" ? "<stdin>" : f;
        if (f == "-") {
            text = readAll(stdin);
        } else {
            auto t = readFile(f);
            if (!t) {
                line(stderr, name + ": cannot be read");
                error = true;
                continue;
            }
            text = std::move(*t);
        }
        skysim::Outcome o = skysim::runScript(appRegistry(), library, name, text, out);
        passed += o.passed;
        failed += o.failed;
        error |= o.error;
    }
    line(stdout, std::to_string(passed) + " passed, " + std::to_string(failed) + " failed");
    return error ? 2 : failed ? 1 : 0;
}
