// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
#include "station/sessions.h"

#include <algorithm>

#include "station/limits.h"
#include "station/token.h"

namespace station {

std::string Sessions::freshToken() {
  std::string token = newToken();
  const std::lock_guard lock(mutex_);
  tokens_.push_back(token);
  if (tokens_.size() > mostUnusedTokens) {
    tokens_.pop_front();
  }
  return token;
}

std::optional<std::string> Sessions::exchange(std::string_view token) {
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(tokens_.begin(), tokens_.end(), [&](const std::string& unused) {
    return sameSecret(unused, token);
  });
  if (token.empty() || found == tokens_.end()) {
    return std::nullopt;
  }
  tokens_.erase(found);
  std::string secret = newToken();
  sessions_.emplace_back(std::to_string(++opened_), secret);
  if (sessions_.size() > mostSessions) {
    sessions_.pop_front();
  }
  return secret;
}

std::optional<std::string> Sessions::find(std::string_view secret) const {
  const std::lock_guard lock(mutex_);
  std::optional<std::string> name;
  for (const auto& [session, own] : sessions_) {
    if (!secret.empty() && sameSecret(own, secret)) {
      name = session;
    }
  }
  return name;
}

std::shared_ptr<void> Sessions::streamPlace(const std::string& session) {
  const std::lock_guard lock(mutex_);
  std::size_t& held = streams_[session];
  if (held >= mostStreamsPerSession) {
    return nullptr;
  }
  ++held;
  // Not null, so that a place given reads as one; the deleter gives it back.
  return {static_cast<void*>(this), [this, session](void* /*unused*/) {
            const std::lock_guard again(mutex_);
            if (--streams_[session] == 0) {
              streams_.erase(session);
            }
          }};
}

}  // namespace station
