// Encodings both sides of the wire use: hexadecimal, unpadded base64url,
// percent-encoding of path keys and query values, and UTF-8 sequences. The
// server, the app's cloud clients, the engine and skysim all call these, so
// a key or a token is written and read the same way everywhere.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace asterism::wire {

// Lower-case hexadecimal, two digits a byte.
std::string toHex(std::string_view bytes);
// The bytes of pairs of hex digits (either case); nullopt for an odd count
// or a character that is not a hex digit.
std::optional<std::string> fromHex(std::string_view hex);

// Unpadded base64url (RFC 4648 §5): URL and header safe.
std::string toBase64Url(std::string_view bytes);

// Every byte but A-Z a-z 0-9 - _ ~ as %XX (upper-case digits), so that the
// text is one path segment or one query value whatever it holds.
std::string percentEncode(std::string_view text);
// Decodes %XX escapes (either case); `plusIsSpace` for query strings, where
// form encoding writes a space as '+'. nullopt when an escape is malformed.
std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

// The length of the well-formed UTF-8 sequence at s[i] and its code point in
// `cp`; 0 when it is malformed (overlong forms, surrogates and values past
// U+10FFFF included) or runs past the end.
std::size_t utf8Sequence(std::string_view s, std::size_t i, char32_t& cp);
// The length a sequence starting with lead byte `c` claims: 1 to 4, and 1
// for a byte that cannot start one. For cutting text at a character's edge,
// not for checking it.
std::size_t utf8LeadLength(unsigned char c);

}  // namespace asterism::wire
