// Find answers each keystroke over every name the app can turn to: the
// named stars, the constellations, the Messier objects (designations and
// common names) of the data package the catalogue is built from, and the
// Sun, the Moon and the planets (about 840 names). Goal: at most 1 ms per
// keystroke, no allocation (allocs_per_keystroke 0).
//
//   BM_FindTyping/<word>: each keystroke of typing the word, one find per key.
//   BM_FindIndexTyping/<word>: the same through the app's own Find over its
//     catalogue (FindIndex: every target once, best first), end to end.
//   BM_CityTyping/<word>: the same over the place picker's cities.
#include "alloc_counter.hpp"
#include "search/cities.hpp"
#include "search/find_index.hpp"
#include "search/find_match.hpp"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

namespace {

nlohmann::json load(const char* file) {
    std::ifstream in(std::string(ASTERISM_CELESTIAL_DATA) + "/" + file);
    return in ? nlohmann::json::parse(in) : nlohmann::json();
}

const asterism::FindMatcher& matcher() {
    static const asterism::FindMatcher m = [] {
        asterism::FindMatcher f;
        for (const char* body : {"Sun", "Moon", "Mercury", "Venus", "Mars", "Jupiter", "Saturn", "Uranus", "Neptune"})
            f.add(body);
        const nlohmann::json constellations = load("constellations.json"), stars = load("starnames.json"),
                             messier = load("messier.json");
        for (const auto& c : constellations["features"]) f.add(c["properties"]["name"].get<std::string>());
        for (const auto& s : stars)
            if (!s["name"].get<std::string>().empty()) f.add(s["name"].get<std::string>());
        for (const auto& o : messier["features"]) {
            f.add(o["properties"]["name"].get<std::string>());
            if (!o["properties"]["alt"].get<std::string>().empty()) f.add(o["properties"]["alt"].get<std::string>());
        }
        return f;
    }();
    return m;
}

void BM_FindTyping(benchmark::State& state, const char* word) {
    const asterism::FindMatcher& m = matcher();
    if (m.size() < 700) {
        state.SkipWithError(
            ("only " + std::to_string(m.size()) + " names: is the data package installed (scripts/bootstrap.sh)?").c_str());
        return;
    }
    std::array<asterism::FindHit, 20> hits{};
    std::string typed(word);
    long long keys = 0;
    for (auto _ : state) {
        for (std::size_t n = 1; n <= typed.size(); ++n) {
            benchmark::DoNotOptimize(m.find(std::string_view(typed).substr(0, n), hits));
            ++keys;
        }
    }
    // The allocations of the finds alone, outside the framework's loop.
    long long before = gAllocations.load();
    for (std::size_t n = 1; n <= typed.size(); ++n) benchmark::DoNotOptimize(m.find(std::string_view(typed).substr(0, n), hits));
    state.counters["allocs_per_keystroke"] = double(gAllocations.load() - before) / double(typed.size());
    state.counters["names"] = double(m.size());
    state.counters["per_keystroke"] = benchmark::Counter(double(keys), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// A name typed right, one with typos (the costly path), and a query that matches nothing.
BENCHMARK_CAPTURE(BM_FindTyping, betelgeuse, "betelgeuse")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindTyping, andromda_galxy, "andromda galxy")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindTyping, qwxzyv, "qwxzyvqwxz")->Unit(benchmark::kMicrosecond);

// Find as the app runs it: over the catalogue's targets, each found once.
void BM_FindIndexTyping(benchmark::State& state, const char* word) {
    static const std::optional<asterism::Catalogue> cat = [] {
        std::ifstream in(ASTERISM_CATALOGUE_FILE, std::ios::binary);
        const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
        std::string error;
        return asterism::parseCatalogue(bytes, error);
    }();
    if (!cat) {
        state.SkipWithError("no catalogue at " ASTERISM_CATALOGUE_FILE " (make data)");
        return;
    }
    static const asterism::FindIndex index(*cat);
    std::array<int, 20> hits{};
    std::string typed(word);
    long long keys = 0;
    for (auto _ : state) {
        for (std::size_t n = 1; n <= typed.size(); ++n) {
            benchmark::DoNotOptimize(index.find(std::string_view(typed).substr(0, n), hits));
            ++keys;
        }
    }
    long long before = gAllocations.load();
    for (std::size_t n = 1; n <= typed.size(); ++n)
        benchmark::DoNotOptimize(index.find(std::string_view(typed).substr(0, n), hits));
    state.counters["allocs_per_keystroke"] = double(gAllocations.load() - before) / double(typed.size());
    state.counters["targets"] = double(index.size());
    state.counters["per_keystroke"] = benchmark::Counter(double(keys), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_FindIndexTyping, betelgeuse, "betelgeuse")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_FindIndexTyping, andromda_galxy, "andromda galxy")->Unit(benchmark::kMicrosecond);

// The place picker's search over the world's cities, the same way.
void BM_CityTyping(benchmark::State& state, const char* word) {
    static const asterism::CityTable finder = [] {
        std::ifstream in(ASTERISM_CITIES_FILE, std::ios::binary);
        return asterism::CityTable(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    }();
    std::array<int, 20> hits{};
    std::string typed(word);
    long long keys = 0;
    for (auto _ : state) {
        for (std::size_t n = 1; n <= typed.size(); ++n) {
            benchmark::DoNotOptimize(finder.find(std::string_view(typed).substr(0, n), hits));
            ++keys;
        }
    }
    long long before = gAllocations.load();
    for (std::size_t n = 1; n <= typed.size(); ++n)
        benchmark::DoNotOptimize(finder.find(std::string_view(typed).substr(0, n), hits));
    state.counters["allocs_per_keystroke"] = double(gAllocations.load() - before) / double(typed.size());
    state.counters["cities"] = double(finder.size());
    state.counters["per_keystroke"] = benchmark::Counter(double(keys), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_CityTyping, rio_de_janeiro, "rio de janeiro")->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_CityTyping, reykjavk, "reykjavk")->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
