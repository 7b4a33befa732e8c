// In-process services for headless runs: a settable clock that runs on with
// frame time, a browser that records what it was asked to open, settings in a
// map, and a log that keeps its lines across scene loads.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/services.hpp"

namespace asterism {

class ManualClock : public Clock {
public:
    // Sets the local time; it then advances with advance().
    void set(LocalTime t);
    void advance(double seconds);
    LocalTime now() override;

private:
    // Milliseconds since 0001-01-01 in the proleptic Gregorian calendar.
    long long ms_ = 0;
    double fraction_ = 0;
    int offsetMinutes_ = 0;
    bool set_ = false;
};

class RecordingBrowser : public Browser {
public:
    void open(std::string_view url) override { opened.emplace_back(url); }
    std::vector<std::string> opened;
};

class MapSettings : public SystemSettings {
public:
    std::string get(std::string_view name, std::string_view fallback) const override;
    void set(std::string name, std::string value) { values_[std::move(name)] = std::move(value); }
    // Kept for the rest of the run: a scene loaded again reads it back.
    void remember(std::string_view name, std::string value) override { values_[std::string(name)] = std::move(value); }

private:
    std::map<std::string, std::string, std::less<>> values_;
};

// Keeps the debug log's lines (unless made with `keeping` false) over the
// whole run, across scene loads, and hands each on to `next` when there is one.
class LogRecord : public LogSink {
public:
    explicit LogRecord(LogSink* next = nullptr, bool keeping = true) : next_(next), keeping_(keeping) {}
    void line(std::string_view text) override {
        if (keeping_) lines_.emplace_back(text);
        if (next_) next_->line(text);
    }
    // Kept for the checks, not handed on.
    void personal(std::string_view text) override {
        if (keeping_) lines_.emplace_back(text);
    }
    const std::vector<std::string>& lines() const { return lines_; }
    void clear() { lines_.clear(); }

private:
    LogSink* next_;
    bool keeping_;
    std::vector<std::string> lines_;
};

// Days from civil date, for the clock (Howard Hinnant's algorithm).
long long daysFromCivil(int y, int m, int d);
void civilFromDays(long long z, int& y, int& m, int& d);

}  // namespace asterism
