// The browser's implementations of the services the engine uses: the local
// clock (the page's Date), the system browser (a new tab that is not handed
// our page), settings (defaults built in, overridable from the page's address
// for tests), the debug log (the console) and sound (the page's synthesised
// ambient pads).
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/services.hpp"

namespace asterism::web {

// The page's local time and its zone's offset from UTC.
class PageClock : public Clock {
public:
    LocalTime now() override;
};

class PageBrowser : public Browser {
public:
    // window.open(url, '_blank', 'noopener,noreferrer'): the new tab gets no
    // handle on this page and no referrer.
    void open(std::string_view url) override;
    // Every address opened, oldest first (the driven mode's `opened`).
    std::vector<std::string> opened;
};

// Built-in defaults:
//   encyclopedia  "https://en.wikipedia.org"  (the gallery's base address)
//   tapseconds    "0.3"   (a double tap: the second touch within 0.3 s ...)
//   tappixels     "48"    (... and 48 device pixels of the first; the host
//                          raises it to 40 CSS pixels on dense screens)
//   place         from the page's local storage, key "asterism.place" (the
//                 place setting's text, "LAT LON [HEIGHT]"; absent: none)
// `set` replaces one for this page; `storePlace` also keeps the place, and
// drops the city's name and time zone the page keeps beside a place
// ("asterism.placeName", "asterism.placeZone") when it is another place.
// What the user chose in the app (`remember`) lives in the page's storage
// as "asterism.NAME" and comes back at the next start.
class PageSettings : public SystemSettings {
public:
    static constexpr const char* kPlaceKey = "asterism.place";
    static constexpr const char* kPlaceNameKey = "asterism.placeName";
    static constexpr const char* kPlaceZoneKey = "asterism.placeZone";
    PageSettings();
    void storePlace(const std::string& text);
    std::string get(std::string_view name, std::string_view fallback) const override;
    void set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }
    // Kept in the page's storage as "asterism.NAME"; `get` reads it from there.
    void remember(std::string_view name, std::string value) override;

private:
    std::map<std::string, std::string, std::less<>> values_;
};

// The app's debug lines go to console.log as they stand, but only while
// `enabled` (driven mode, or the page's debug setting): a person's console
// stays quiet. The host's own faults (`problem`) are always written, as
// warnings.
class ConsoleLog : public LogSink {
public:
    explicit ConsoleLog(bool enabled) : enabled_(enabled) {}
    void line(std::string_view text) override;
    void problem(std::string_view text);

private:
    bool enabled_;
};

// Sound sources play the page's synthesised ambient sounds, chosen by clip
// name; the page starts its audio after the first touch or key, as browsers
// require, and sources asked to play before then start at that moment.
class PageAudio : public AudioBackend {
public:
    void play(std::string_view clip, bool loop, std::uintptr_t source) override;
    void stop(std::uintptr_t source) override;
};

}  // namespace asterism::web
