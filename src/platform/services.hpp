// What the hosts plug into the engine: the local clock, the system browser,
// settings, the log sink and the cloud clients. The headless host uses the
// in-process implementations of engine/services_local; the browser host its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace asterism {

struct LocalTime {
    int year = 2000, month = 1, day = 1, hour = 0, minute = 0, second = 0, millisecond = 0;
    // How far the local clock is ahead of UTC, in minutes (east positive):
    // UTC is the local time minus this.
    int utcOffsetMinutes = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual LocalTime now() = 0;
};

class Browser {
public:
    virtual ~Browser() = default;
    // Opens an address in the system browser. Only http and https addresses
    // are opened; the engine refuses anything else before it gets here.
    virtual void open(std::string_view url) = 0;
};

class SystemSettings {
public:
    virtual ~SystemSettings() = default;
    // The value of a named setting, or `fallback` when it is not set.
    virtual std::string get(std::string_view name, std::string_view fallback) const = 0;
    // A setting the user chose in the app (the sound off, a sky background),
    // kept for the next start where the host can keep it; `get` reads it
    // back. Hosts that keep nothing ignore it.
    virtual void remember(std::string_view name, std::string value) { (void)name, (void)value; }
};

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void line(std::string_view text) = 0;
    // A line that names a person (an account name): a sink that keeps lines
    // for the app's own checks keeps it; none writes it out (to a console or
    // a file).
    virtual void personal(std::string_view text) { (void)text; }
};

// Plays the scene's sound sources for real (browser); headless has none.
class AudioBackend {
public:
    virtual ~AudioBackend() = default;
    virtual void play(std::string_view clip, bool loop, std::uintptr_t source) = 0;
    virtual void stop(std::uintptr_t source) = 0;
};

namespace cloud {
class Database;
class AppCheck;
class Analytics;
class Messaging;
class Accounts;
}  // namespace cloud

// Borrowed pointers; the host owns the services and outlives the world.
struct Services {
    Clock* clock = nullptr;
    Browser* browser = nullptr;
    SystemSettings* settings = nullptr;
    LogSink* log = nullptr;
    AudioBackend* audio = nullptr;
    cloud::Database* database = nullptr;
    cloud::AppCheck* appCheck = nullptr;
    cloud::Analytics* analytics = nullptr;
    cloud::Messaging* messaging = nullptr;
    cloud::Accounts* accounts = nullptr;
};

}  // namespace asterism
