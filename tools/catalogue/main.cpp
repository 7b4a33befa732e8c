// catalogue: builds the app's star catalogue file from the d3-celestial data.
//
//   catalogue --data DIR --out FILE [--max-mag M] [--milkyway FILE]
//
// DIR is the package's data folder; M the faintest magnitude kept (6.5).
// With --milkyway the Milky Way's glow, prepared for drawing from the
// catalogue's outlines (app/milky_way.hpp), is written to that file too.
// Exit status: 0 written, 1 a data file missing or malformed (the message
// names the file and the fault), 2 bad command line. The file is written
// under a temporary name and renamed, so a failed run never leaves a partial
// catalogue behind for the build to pick up.
#include "celestial_import.hpp"

#include "app/milky_way.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <system_error>

namespace {

using namespace asterism;
namespace fs = std::filesystem;

constexpr const char* kUsage = "usage: catalogue --data DIR --out FILE [--max-mag M] [--milkyway FILE]";
// The glow's sphere: a vertex every three degrees (on a software GL a finer
// sphere costs more in triangles than the band gains in smoothness).
constexpr float kGlowStepDegrees = 3.0f;

// Writes under a temporary name and renames, so that a failed run never
// leaves a partial file behind.
bool writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& error) {
    const fs::path out(path);
    std::error_code ec;
    if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
    if (ec) {
        error = out.parent_path().string() + ": cannot create folder: " + ec.message();
        return false;
    }
    const fs::path temp = out.string() + ".tmp";
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        if (!file) {
            error = temp.string() + ": cannot open for writing: " + std::strerror(errno);
            return false;
        }
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        file.close();
        if (!file) {
            fs::remove(temp, ec);
            error = temp.string() + ": write failed";
            return false;
        }
    }
    fs::rename(temp, out, ec);
    if (ec) {
        fs::remove(temp, ec);
        error = out.string() + ": cannot replace: " + ec.message();
        return false;
    }
    return true;
}

int usage(const std::string& why) {
    std::cerr << "catalogue: " << why << "\n" << kUsage << "\n";
    return 2;
}

int failure(const std::string& why) {
    std::cerr << "catalogue: " << why << "\n";
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string dataDir;
    std::string outFile;
    std::string glowFile;
    double maxMag = catalogue_tool::kDefaultMagnitudeLimit;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::cout << kUsage << "\n";
            return 0;
        }
        if (arg != "--data" && arg != "--out" && arg != "--max-mag" && arg != "--milkyway")
            return usage("unknown option " + std::string(arg));
        if (i + 1 >= argc) return usage(std::string(arg) + " needs a value");
        const std::string value = argv[++i];
        if (arg == "--data") {
            dataDir = value;
        } else if (arg == "--out") {
            outFile = value;
        } else if (arg == "--milkyway") {
            glowFile = value;
        } else {
            errno = 0;
            char* end = nullptr;
            maxMag = std::strtod(value.c_str(), &end);
            if (value.empty() || *end != '\0' || errno == ERANGE || !std::isfinite(maxMag))
                return usage("--max-mag: not a number: " + value);
        }
    }
    if (dataDir.empty()) return usage("missing --data DIR");
    if (outFile.empty()) return usage("missing --out FILE");

    std::string error;
    const std::optional<catalogue_tool::CelestialSources> sources = catalogue_tool::readCelestialSources(dataDir, error);
    if (!sources) return failure(error);
    const std::optional<Catalogue> cat = catalogue_tool::importCelestial(*sources, maxMag, error);
    if (!cat) return failure(error);
    const std::optional<std::vector<std::uint8_t>> bytes = encodeCatalogue(*cat, error);
    if (!bytes) return failure(error);
    // Read it back: the app will, and a file it cannot read must not ship.
    if (!parseCatalogue(*bytes, error)) return failure("written catalogue does not read back: " + error);

    if (!writeFile(outFile, *bytes, error)) return failure(error);
    if (!glowFile.empty()) {
        const std::vector<std::uint8_t> glow = encodeMilkyWayGlow(prepareMilkyWayGlow(cat->milkyWay, kGlowStepDegrees));
        if (!parseMilkyWayGlow(glow, error)) return failure("written Milky Way does not read back: " + error);
        if (!writeFile(glowFile, glow, error)) return failure(error);
        std::cout << "catalogue: wrote " << glowFile << ": " << glow.size() << " bytes of Milky Way glow\n";
    }

    std::size_t linePoints = 0;
    for (const ConstellationFigure& f : cat->figures)
        for (const SkyPolyline& l : f.lines) linePoints += l.size();
    std::size_t ringPoints = 0;
    for (const MilkyWayPolygon& p : cat->milkyWay)
        for (const SkyPolyline& r : p.rings) ringPoints += r.size();
    std::cout << "catalogue: wrote " << outFile << ": " << bytes->size() << " bytes; " << cat->stars.size()
              << " stars to magnitude " << maxMag << ", " << cat->figures.size() << " figures (" << linePoints
              << " line points), " << cat->milkyWay.size() << " milky way polygons (" << ringPoints << " points), "
              << cat->starNames.size() << " star names, " << cat->deepSky.size() << " Messier objects\n";
    return 0;
}
