// scenebuild: writes the app's scene files from the star catalogue and the
// texts. Every file it writes is loaded back once, so a missing or mistyped
// binding fails the build instead of the app.
//
//   scenebuild --catalogue FILE --texts FILE --out DIR
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "app/registry.hpp"
#include "app/scene_builder.hpp"
#include "engine/engine.hpp"
#include "engine/scene_io.hpp"

using namespace asterism;

namespace {

int fail(const std::string& what) {
    std::fprintf(stderr, "scenebuild: %s\n", what.c_str());
    return 1;
}

bool writeFile(const std::string& path, const std::string& text) {
    std::string tmp = path + ".tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    ok = std::fclose(f) == 0 && ok;
    return ok && std::rename(tmp.c_str(), path.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string cataloguePath, textsPath, outDir;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : std::string(); };
        if (a == "--catalogue") cataloguePath = next();
        else if (a == "--texts") textsPath = next();
        else if (a == "--out") outDir = next();
        else return fail("unknown argument " + a + " (usage: scenebuild --catalogue FILE --texts FILE --out DIR)");
    }
    if (cataloguePath.empty() || textsPath.empty() || outDir.empty())
        return fail("usage: scenebuild --catalogue FILE --texts FILE --out DIR");

    auto catBytes = readFile(cataloguePath);
    if (!catBytes) return fail(cataloguePath + ": cannot be read");
    std::string err;
    auto catalogue = parseCatalogue(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(catBytes->data()), catBytes->size()), err);
    if (!catalogue) return fail(cataloguePath + ": " + err);

    auto textsText = readFile(textsPath);
    if (!textsText) return fail(textsPath + ": cannot be read");
    nlohmann::json texts = nlohmann::json::parse(*textsText, nullptr, false);
    if (texts.is_discarded() || !texts.is_object()) return fail(textsPath + ": not a JSON object");

    Services none;
    struct Scene {
        int build;
        const char* name;
        void (*fn)(SceneBuilder&);
    };
    for (const Scene& s : {Scene{0, "login", buildLoginScene}, Scene{1, "main", buildMainSkyScene}}) {
        std::string text;
        std::map<std::string, std::string> assets;
        try {
            World world(appRegistry(), none);
            SceneBuilder b(world, *catalogue, texts);
            s.fn(b);
            text = saveScene(world, s.name, s.build);
            assets = b.assets();
        } catch (const std::exception& e) {
            return fail(std::string("scene ") + s.name + ": " + e.what());
        }
        std::string file = outDir + "/scene" + std::to_string(s.build) + ".json";
        try {
            World check(appRegistry(), none);
            loadScene(check, text, file);
        } catch (const std::exception& e) {
            return fail(std::string("scene ") + s.name + " does not load back: " + e.what());
        }
        if (!writeFile(file, text)) return fail(file + ": cannot be written");
        for (const auto& [rel, content] : assets) {
            std::filesystem::path path = std::filesystem::path(outDir) / rel;
            std::error_code ec;
            std::filesystem::create_directories(path.parent_path(), ec);
            if (ec || !writeFile(path.string(), content)) return fail(path.string() + ": cannot be written");
        }
    }
    return 0;
}
