// The limits both sides of the wire keep: the server refuses past them and
// the app's cloud clients never send past them, so what a client sends is
// what the server takes.
#pragma once

#include <cstddef>

namespace asterism::wire {

inline constexpr std::size_t kMaxKeyBytes = 768;         // one key of the event store
inline constexpr std::size_t kMaxPathKeys = 32;          // keys in a store path
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024;  // a request's body; larger ones get 413 unread
inline constexpr std::size_t kMaxFollowsPerStream = 64;  // paths one event stream follows
inline constexpr std::size_t kMaxAnalyticsEvents = 100;  // events in one analytics request
inline constexpr std::size_t kMaxEventNameBytes = 40;    // an analytics event's name, at least 1

}  // namespace asterism::wire
