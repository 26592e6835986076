// SPDX-FileCopyrightText: 2026 The Tq4715 authors
// SPDX-License-Identifier: MIT
// The verdict a person reads first about a card, before any result code: "Card good",
// "Written, not checked", "Not good: ...", "Nothing read: ...", "Track 3 could not be read".
// msf-host and msf-station lead their words with it; the code and its details follow.
#ifndef TQ4715_ENCODING_VERDICT_H
#define TQ4715_ENCODING_VERDICT_H

#include <cstdint>
#include <string>
#include <string_view>

#include "encoding/verified_write.h"

namespace encoding {

// Whether a successful read of both tracks left track 3 unread: the plug-in ends such a read
// with a NUL in place of the track, a byte no card holds.
bool trackThreeUnread(std::int16_t track, std::string_view data);
// A read's data as a person may take it: an unread track 3's remains dropped ("1234|").
std::string readableData(std::int16_t track, std::string_view data);

// The verdict of a write; codeWords is describe()'s text for its result code.
std::string writeVerdict(const WriteResult& result, const std::string& codeWords);
// The verdict of a read.
std::string readVerdict(std::int16_t track, std::int16_t code, std::string_view data,
                        const std::string& codeWords);

}  // namespace encoding

#endif  // TQ4715_ENCODING_VERDICT_H
