#include "web/web_services.hpp"

#include "platform/known_settings.hpp"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <string>

// The page's side of these services lives in shell/glue.js (asterismPage);
// the clock is the time control's (shell/time.js) where it set one.
// clang-format off
EM_JS(void, asterism_js_now, (int* out), {
    const d = window.asterismTime ? window.asterismTime.date() : new Date();
    const v = [d.getFullYear(), d.getMonth() + 1, d.getDate(), d.getHours(), d.getMinutes(), d.getSeconds(), d.getMilliseconds(),
               -d.getTimezoneOffset()];
    for (let i = 0; i < 8; ++i) HEAP32[(out >> 2) + i] = v[i];
});
EM_JS(int, asterism_js_stored_length, (const char* key), {
    try {
        const v = window.localStorage.getItem(UTF8ToString(key));
        return v === null ? -1 : lengthBytesUTF8(v);
    } catch (e) { return -1; }
});
EM_JS(void, asterism_js_stored, (const char* key, char* out, int size), {
    try {
        stringToUTF8(window.localStorage.getItem(UTF8ToString(key)) || "", out, size);
    } catch (e) { stringToUTF8("", out, size); }
});
// A place the program keeps comes without a city (a driven scenario's
// `where`): when it is another place than the kept one, the name and time
// zone kept beside that one (shell/place.js) go with it. The place tool keeps
// a city's own beside the place before it hands the place on, so those stay.
// Dropped here, as the place is kept, they are right for a page tool that
// starts later too, which the asterism:place event, told to the tools
// running, does not reach.
EM_JS(void, asterism_js_store_place, (const char* key, const char* nameKey, const char* zoneKey, const char* value, int remove), {
    try {
        const text = remove ? null : UTF8ToString(value);
        if (window.localStorage.getItem(UTF8ToString(key)) !== text) {
            window.localStorage.removeItem(UTF8ToString(nameKey));
            window.localStorage.removeItem(UTF8ToString(zoneKey));
        }
        if (text === null) window.localStorage.removeItem(UTF8ToString(key));
        else window.localStorage.setItem(UTF8ToString(key), text);
    } catch (e) { console.warn('the place could not be kept: ' + e); }
    document.dispatchEvent(new CustomEvent('asterism:place'));
});
EM_JS(void, asterism_js_open, (const char* url, int length), {
    window.open(UTF8ToString(url, length), '_blank', 'noopener,noreferrer');
});
EM_JS(void, asterism_js_log, (const char* text, int length), { console.log(UTF8ToString(text, length)); });
// The page's storage; a browser that refuses it (private mode) keeps nothing.
EM_JS(char*, asterism_js_pref_get, (const char* key), {
    let v = null;
    try { v = window.localStorage.getItem(UTF8ToString(key)); } catch (e) { v = null; }
    if (v === null) return 0;
    const n = lengthBytesUTF8(v) + 1;
    const p = _malloc(n);
    stringToUTF8(v, p, n);
    return p;
});
EM_JS(void, asterism_js_pref_set, (const char* key, const char* value), {
    try { window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value)); } catch (e) {}
});
EM_JS(void, asterism_js_warn, (const char* text, int length), { console.warn(UTF8ToString(text, length)); });
EM_JS(void, asterism_js_play, (const char* clip, int length, int loop, double source), {
    window.asterismPage.audio.play(UTF8ToString(clip, length), !!loop, source);
});
EM_JS(void, asterism_js_stop, (double source), { window.asterismPage.audio.stop(source); });
// clang-format on

namespace asterism::web {

LocalTime PageClock::now() {
    int v[8] = {};
    asterism_js_now(v);
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]};
}

void PageBrowser::open(std::string_view url) {
    opened.emplace_back(url);
    asterism_js_open(url.data(), int(url.size()));
}

PageSettings::PageSettings() {
    for (const settings::Known& s : {settings::kEncyclopedia, settings::kTapSeconds, settings::kTapPixels})
        values_[std::string(s.name)] = s.fallback;
    const int n = asterism_js_stored_length(kPlaceKey);
    if (n >= 0 && n < 256) {
        char buf[256];
        asterism_js_stored(kPlaceKey, buf, int(sizeof buf));
        values_[std::string(settings::kPlace.name)] = buf;
    }
}

void PageSettings::storePlace(const std::string& text) {
    values_[std::string(settings::kPlace.name)] = text;
    asterism_js_store_place(kPlaceKey, kPlaceNameKey, kPlaceZoneKey, text.c_str(), text == "none" ? 1 : 0);
}

std::string PageSettings::get(std::string_view name, std::string_view fallback) const {
    auto it = values_.find(name);
    if (it != values_.end()) return it->second;
    const std::string key = "asterism." + std::string(name);
    if (char* kept = asterism_js_pref_get(key.c_str())) {
        std::string value(kept);
        std::free(kept);
        return value;
    }
    return std::string(fallback);
}

void PageSettings::remember(std::string_view name, std::string value) {
    const std::string key = "asterism." + std::string(name);
    asterism_js_pref_set(key.c_str(), value.c_str());
}

void ConsoleLog::line(std::string_view text) {
    if (enabled_) asterism_js_log(text.data(), int(text.size()));
}

void ConsoleLog::problem(std::string_view text) { asterism_js_warn(text.data(), int(text.size())); }

void PageAudio::play(std::string_view clip, bool loop, std::uintptr_t source) {
    asterism_js_play(clip.data(), int(clip.size()), loop ? 1 : 0, double(source));
}

void PageAudio::stop(std::uintptr_t source) { asterism_js_stop(double(source)); }

}  // namespace asterism::web
