// The place picker's city search (shell/place.js): the page fetches
// data/cities.txt when the picker first opens and hands its text over here;
// the search then runs as one types, on the device.
#include <emscripten/emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "search/cities.hpp"
#include "web/page_text.hpp"

namespace {

using asterism::web::copyOut;

std::unique_ptr<asterism::CityTable> table;

}  // namespace

extern "C" {

// Reads the city table's text (`length` bytes at `text`, still the
// caller's): "" when it was read, else what is wrong with it (the earlier
// table, if any, stays). Freed by the caller.
EMSCRIPTEN_KEEPALIVE char* asterism_cities_load(const char* text, int length) {
    try {
        auto read = std::make_unique<asterism::CityTable>(text && length > 0 ? std::string(text, std::size_t(length))
                                                                             : std::string());
        if (read->size() == 0) return copyOut("the city table is empty");
        table = std::move(read);
        return copyOut("");
    } catch (const std::exception& e) {
        return copyOut(e.what());
    }
}

// The cities matching `query`, best first, at most `max` (1..20): one a
// line, "LAT\tLON\tLABEL\tTIME ZONE". Empty before a table was read. Freed
// by the caller.
EMSCRIPTEN_KEEPALIVE char* asterism_cities_find(const char* query, int max) {
    if (!table) return copyOut("");
    int hits[20];
    const std::size_t n = table->find(query ? query : "", std::span<int>(hits, std::size_t(max < 1 ? 1 : max > 20 ? 20 : max)));
    std::string out;
    char pos[64];
    for (std::size_t i = 0; i < n; ++i) {
        const asterism::City c = table->at(std::size_t(hits[i]));
        std::snprintf(pos, sizeof pos, "%.4f\t%.4f\t", c.lat, c.lon);
        out += pos + asterism::cityLabel(c) + '\t' + std::string(c.timeZone) + '\n';
    }
    return copyOut(out);
}

}  // extern "C"
