// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// Who may drive the station. Each address it prints holds a random one-time token; its
// exchange opens a session whose random secret the station gives once, in the fragment of its
// redirect, which the browser sends to no server. Every API call shows that secret in a
// header, which no page of another origin can read or send, on this port or any other: no
// cookie is used, so none can be stolen through another port or tossed by another page.
#ifndef TQ4715_STATION_SESSIONS_H
#define TQ4715_STATION_SESSIONS_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace station {

// The header every API call shows its session's secret in.
inline constexpr std::string_view secretHeader = "X-Tq4715-Session";
// The redirect of a token's exchange goes to "/#session=SECRET".
inline constexpr std::string_view secretFragment = "session=";
// How to get a session: the words of a 401, and of the page when it has none.
inline constexpr std::string_view sessionEnded =
    "no session: press Enter in msf-station's terminal for a fresh address, and open it";
inline constexpr std::string_view tokenSpent =
    "this address was opened already, or is no longer current: press Enter in msf-station's "
    "terminal for a fresh one";

class Sessions {
 public:
  // A token for a fresh address, good for one exchange; the oldest unused one is forgotten
  // past mostUnusedTokens.
  std::string freshToken();
  // Spends the token: the new session's secret, or nothing when the token is unknown or was
  // spent already. The oldest session ends past mostSessions.
  std::optional<std::string> exchange(std::string_view token);
  // The session whose secret this is (its name, for counting what it holds), or nothing.
  [[nodiscard]] std::optional<std::string> find(std::string_view secret) const;
  // A place for one event stream of the session, held while the stream runs; null when the
  // session holds mostStreamsPerSession already.
  std::shared_ptr<void> streamPlace(const std::string& session);

 private:
  mutable std::mutex mutex_;
  std::deque<std::string> tokens_;                            // unused, oldest first
  std::deque<std::pair<std::string, std::string>> sessions_;  // name, secret; oldest first
  std::map<std::string, std::size_t> streams_;                // by session name
  std::uint64_t opened_ = 0;
};

}  // namespace station

#endif  // TQ4715_STATION_SESSIONS_H
