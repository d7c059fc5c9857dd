/*
 * Parses URL text into Url values using the WHATWG URL Standard's state machine, and serialises
 * them back. prepare_input first makes the text valid UTF-8 and strips whitespace.
 * Url::Parser::run then reads it one byte at a time, stepping back or restarting when another
 * state must read the same byte, and fills url_ field by field, copying pieces from the base for
 * relative input. Hosts go through parse_host, which picks IPv6, an opaque percent-encoded host,
 * or a domain that may turn out to be IPv4; other parts are percent-encoded with the set their
 * position needs. href() joins the fields again in an order that parses back to the same value.
 */
#include "common/url.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <limits>

#include "common/percent.h"
#include "common/utf.h"

namespace common {
namespace {

// Marks the end of input. Bytes are read as unsigned char, 0 to 255, so no byte ever equals it.
constexpr int kEof = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex_digit(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Changes only ASCII A to Z; bytes from 0x80 up pass through unchanged.
char to_lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); }
// Expects a digit already checked by the caller: 'F' gives 15 and '7' gives 7. Any other character
// gives a meaningless value.
int hex_value(int c) { return is_digit(c) ? c - '0' : to_lower(c) - 'a' + 10; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_lower(static_cast<unsigned char>(a[i])) != to_lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

// Always returns at least one part: "" gives one empty part, and "a." gives "a" and "". Callers
// therefore take back() without checking for an empty result.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == separator) {
      parts.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

// ---- Percent-encoding ----------------------------------------------------------------------

enum class EncodeSet { c0_control, fragment, query, special_query, path, userinfo };

// The sets nest. Query lies inside both special_query and path, and path lies inside userinfo.
// Fragment stands apart, and c0_control encodes nothing beyond controls and non-ASCII bytes.
bool in_encode_set(unsigned char c, EncodeSet set) {
  // Every byte of a non-ASCII code point is encoded, which is the same as encoding the code
  // point's UTF-8 form.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::c0_control:
      return false;
    case EncodeSet::fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::special_query:
      return in_encode_set(c, EncodeSet::query) || c == '\'';
    case EncodeSet::path:
      return in_encode_set(c, EncodeSet::query) || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    case EncodeSet::userinfo:
      return in_encode_set(c, EncodeSet::path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= ']') || c == '|';
  }
  return true;
}

// Writes the byte itself, or "%" with two uppercase hex digits: 0xC3 becomes %C3.
void append_encoded(std::string& out, int c, EncodeSet set) {
  const auto byte = static_cast<unsigned char>(c);
  if (!in_encode_set(byte, set)) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0xF]);
}

// ---- Schemes -------------------------------------------------------------------------------

bool is_scheme_code_point(int c) { return is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.'; }

bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

// File and non-special schemes have no default, so any port given for them is kept.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// ---- Hosts ---------------------------------------------------------------------------------

bool is_forbidden_host_code_point(unsigned char c) {
  // The explicit length of 17 keeps the leading NUL. Built from the bare literal, the view would
  // end at that NUL and hold nothing.
  static constexpr std::string_view kForbidden("\0\t\n\r #/:<>?@[\\]^|", 17);
  return kForbidden.find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_forbidden_domain_code_point(unsigned char c) {
  // Domains forbid more than opaque hosts do: every C0 control, "%" and DEL.
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// One part of a dotted IPv4 address: decimal, octal with a leading "0", or hex after "0x".
// Values beyond 32 bits saturate; the caller refuses them anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  // An empty part fails, so "1..2" is not an address.
  if (text.empty()) return std::nullopt;
  int radix = 10;
  // "0x" alone leaves no digits and reads as 0. A lone "0" stays decimal, because the octal prefix
  // needs a second character.
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    radix = 16;
  } else if (text.size() >= 2 && text[0] == '0') {
    text.remove_prefix(1);
    radix = 8;
  }
  std::uint64_t value = 0;
  for (const char ch : text) {
    const int c = static_cast<unsigned char>(ch);
    const bool ok = radix == 16 ? is_hex_digit(c) : radix == 10 ? is_digit(c) : (c >= '0' && c <= '7');
    if (!ok) return std::nullopt;
    // The cap of 2^40 is above anything the caller accepts, which is at most 2^32. It is also
    // small enough that multiplying by 16 and adding 15 never overflows 64 bits.
    value = std::min<std::uint64_t>(value * radix + hex_value(c), std::uint64_t{1} << 40);
  }
  return value;
}

// Decides whether a domain must be read as IPv4. After one trailing empty label is dropped, the
// last label must be all digits or parse as a number. "foo.09" counts, so parse_ipv4 refuses it
// rather than letting it pass as a domain.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split(domain, '.');
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const std::string_view last = parts.back();
  bool all_digits = !last.empty();
  for (const char c : last) all_digits = all_digits && is_digit(c);
  return all_digits || parse_ipv4_number(last).has_value();
}

std::optional<std::string> parse_ipv4(std::string_view domain) {
  auto parts = split(domain, '.');
  // One trailing dot is allowed, as in "1.2.3.4.".
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (const auto part : parts) {
    const auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  // Every part except the last is one byte.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return std::nullopt;
  }
  // The last part fills the bytes left over: with n parts it must be below 2^(8*(5-n)). A single
  // part may therefore use all 32 bits, and a fourth part only 8.
  if (numbers.back() >= (std::uint64_t{1} << (8 * (5 - numbers.size())))) return std::nullopt;
  std::uint64_t address = numbers.back();
  // The leading parts take the high bytes in order: "0x7f.1" gives 127 << 24 plus 1, written as
  // 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out.push_back('.');
  }
  return out;
}

std::optional<std::string> parse_ipv6(std::string_view input) {
  // Pieces never set stay zero, which is what "::" stands for.
  std::array<std::uint16_t, 8> address{};
  std::size_t piece = 0;
  // Holds the piece index where "::" stood; the pieces read after it are moved to the end below.
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  const auto at = [&](std::size_t i) { return i < input.size() ? static_cast<unsigned char>(input[i]) : kEof; };
  // A leading colon must be the start of "::".
  if (at(p) == ':') {
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEof) {
    if (piece == 8) return std::nullopt;
    // A colon here means the previous piece's colon was already consumed, so this is "::". A
    // second "::" fails.
    if (at(p) == ':') {
      if (compress) return std::nullopt;
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // Reads at most four hex digits. A fifth digit then fails at the check for ":" or the end.
    while (length < 4 && is_hex_digit(at(p))) {
      value = value * 0x10 + hex_value(at(p));
      ++p;
      ++length;
    }
    // Digits followed by a dot were decimal, not hex. The pointer steps back to read them again as
    // the first IPv4 number, and two free pieces are needed to hold the address.
    if (at(p) == '.') {
      // An embedded IPv4 address fills the last two pieces.
      if (length == 0) return std::nullopt;
      p -= length;
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEof) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return std::nullopt;
          }
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          const unsigned number = at(p) - '0';
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            return std::nullopt;
          } else {
            ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        // Every two numbers complete one 16-bit piece, with the first number in the high byte.
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    }
    // A single colon after a piece must be followed by more input; any other character fails.
    if (at(p) == ':') {
      ++p;
      if (at(p) == kEof) return std::nullopt;
    } else if (at(p) != kEof) {
      return std::nullopt;
    }
    address[piece++] = static_cast<std::uint16_t>(value);
  }
  // Moves the pieces read after "::" to the end. For "1::2", the pieces are 1 and 2, compress is 1
  // and piece is 2; one swap puts 2 at index 7 and leaves zeros between.
  if (compress) {
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }

  // Serialise with the first longest run of two or more zero pieces written as "::".
  std::optional<std::size_t> run_start;
  // Starting at 1 means a single zero piece is never shortened, and the strict comparison keeps
  // the first of equally long runs. 1:0:0:2:0:0:0:3 compresses the run of three.
  std::size_t run_length = 1;
  for (std::size_t i = 0; i < 8;) {
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > run_length) {
      run_start = i;
      run_length = j - i;
    }
    i = j == i ? i + 1 : j;
  }
  std::string out = "[";
  static constexpr char kHex[] = "0123456789abcdef";
  for (std::size_t i = 0; i < 8; ++i) {
    if (run_start && i == *run_start) {
      // At the start both colons are written; elsewhere the preceding piece already wrote one. A
      // run that ends at the last piece needs nothing after it, giving "1::".
      out += i == 0 ? "::" : ":";
      i += run_length - 1;
      continue;
    }
    std::string digits;
    // Writes lowercase hex without leading zeros; a zero piece still writes "0".
    for (unsigned v = address[i]; v || digits.empty(); v >>= 4) digits.insert(digits.begin(), kHex[v & 0xF]);
    out += digits;
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

// RFC 3492 decoding, used only to tell whether an "xn--" label is well-formed and which code
// points it holds. They come in the order the decoder produces them, not in text order: putting
// each one at its place would cost time quadratic in the label's length, and no check made here
// depends on the order. The decoder itself needs only the text's length.
std::optional<std::u32string> punycode_code_points(std::string_view input) {
  // The decoding parameters that RFC 3492 fixes for punycode.
  constexpr std::uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;
  constexpr std::uint32_t kMax = std::numeric_limits<std::uint32_t>::max();
  std::u32string output;
  // Everything before the last hyphen is copied as basic code points. Without a hyphen, the whole
  // input is encoded digits.
  const std::size_t delimiter = input.rfind('-');
  std::size_t in = 0;
  if (delimiter != std::string_view::npos) {
    for (std::size_t i = 0; i < delimiter; ++i) output.push_back(static_cast<unsigned char>(input[i]));
    in = delimiter + 1;
  }
  // n is the code point last produced, starting below the first non-ASCII one, and i is the
  // running insertion index.
  std::uint32_t n = 128, i = 0, bias = 72;
  while (in < input.size()) {
    const std::uint32_t old_i = i;
    std::uint32_t w = 1;
    // Reads one variable-length number, least significant digit first, with each digit weighted by
    // w. A digit below the threshold t ends the number.
    for (std::uint32_t k = kBase;; k += kBase) {
      // Input that ends inside a number is malformed.
      if (in >= input.size()) return std::nullopt;
      const int c = static_cast<unsigned char>(input[in++]);
      std::uint32_t digit;
      // Letters count 0 to 25 in either case, and digits 26 to 35.
      if (is_digit(c)) {
        digit = c - '0' + 26;
      } else if (is_alpha(c)) {
        digit = to_lower(c) - 'a';
      } else {
        return std::nullopt;
      }
      // Refuses the step if i plus digit times w would pass 32 bits.
      if (digit > (kMax - i) / w) return std::nullopt;
      i += digit * w;
      // t is k minus bias, clamped between 1 and 26.
      const std::uint32_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
      if (digit < t) break;
      if (w > kMax / (kBase - t)) return std::nullopt;
      w *= kBase - t;
    }
    if (output.size() >= kMax) return std::nullopt;
    const auto length = static_cast<std::uint32_t>(output.size() + 1);
    // Only the first number is damped by 700. After each code point i is at least 1, so old_i is 0
    // only on the first pass.
    std::uint32_t delta = old_i == 0 ? (i - old_i) / kDamp : (i - old_i) / 2;
    delta += delta / length;
    std::uint32_t k = 0;
    // Scales the bias to the size of this delta.
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
      delta /= kBase - kTmin;
      k += kBase;
    }
    bias = k + (kBase - kTmin + 1) * delta / (delta + kSkew);
    // n grows by the number of times i wrapped past the current length; the check keeps n within
    // 32 bits.
    if (i / length > kMax - n) return std::nullopt;
    n += i / length;
    i %= length;
    // Surrogates and values past U+10FFFF are not code points and fail. For "a", the digit 0 is
    // below t = 1, so i stays 0, n stays 128, and U+0080 is produced.
    if (n > 0x10FFFF || (n >= 0xD800 && n <= 0xDFFF)) return std::nullopt;
    output.push_back(static_cast<char32_t>(n));
    ++i;
  }
  return output;
}

// The domain-to-ASCII step for ASCII input (see the header for what is left out).
std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::string out;
  out.reserve(domain.size());
  for (const char c : domain) {
    // Non-ASCII bytes fail here rather than being mapped.
    if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
    // Lowercasing happens before the labels are split, so "XN--" is recognised as well.
    out.push_back(to_lower(static_cast<unsigned char>(c)));
  }
  for (const auto label : split(out, '.')) {
    if (!label.starts_with("xn--")) continue;
    const auto decoded = punycode_code_points(label.substr(4));
    // A label of "xn--" alone decodes to nothing and fails.
    if (!decoded || decoded->empty()) return std::nullopt;
    bool all_ascii = true;
    for (const char32_t cp : *decoded) {
      all_ascii = all_ascii && cp < 0x80;
      // The decoded text may not hold what IDNA never admits: controls, private use,
      // noncharacters and the replacement character. (Finer checks need Unicode's tables.)
      if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || (cp >= 0xE000 && cp <= 0xF8FF) || (cp >= 0xFDD0 && cp <= 0xFDEF) ||
          (cp & 0xFFFE) == 0xFFFE || cp == 0xFFFD || cp >= 0xF0000) {
        return std::nullopt;
      }
    }
    // A label whose decoding is all ASCII, such as "xn--abc-", fails.
    if (all_ascii) return std::nullopt;
  }
  // An empty domain fails.
  if (out.empty()) return std::nullopt;
  for (const char c : out) {
    // Checked after percent-decoding: "a%25b" becomes "a%b" and fails here on the "%".
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  }
  return out;
}

std::optional<std::string> parse_host(std::string_view input, bool is_opaque) {
  // A bracketed host is always read as IPv6, whether the host is special or opaque.
  if (input.starts_with('[')) {
    if (!input.ends_with(']')) return std::nullopt;
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Opaque hosts keep their case and any percent escapes, and non-ASCII bytes are encoded: the
  // bytes C3 A4 become %C3%A4.
  if (is_opaque) {
    std::string out;
    for (const char c : input) {
      if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return std::nullopt;
      append_encoded(out, static_cast<unsigned char>(c), EncodeSet::c0_control);
    }
    return out;
  }
  // Special hosts are percent-decoded first, so "%41.com" becomes "a.com". A domain that ends in a
  // number must then be a complete IPv4 address.
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return std::nullopt;
  if (ends_in_a_number(*ascii)) return parse_ipv4(*ascii);
  return ascii;
}

// ---- Paths ---------------------------------------------------------------------------------

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}

bool is_normalized_windows_drive_letter(std::string_view s) { return is_windows_drive_letter(s) && s[1] == ':'; }

// The drive must stand alone: "C:x" does not count, while "C:", "C:/x" and "C:?q" do.
bool starts_with_windows_drive_letter(std::string_view s) {
  return s.size() >= 2 && is_windows_drive_letter(s.substr(0, 2)) &&
         (s.size() == 2 || s[2] == '/' || s[2] == '\\' || s[2] == '?' || s[2] == '#');
}

// %2e counts as a dot in either case.
bool is_single_dot_segment(std::string_view s) { return s == "." || equals_ignoring_ascii_case(s, "%2e"); }

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
         equals_ignoring_ascii_case(s, "%2e%2e");
}

// The input as the parser reads it: valid UTF-8, without leading and trailing C0 controls and
// spaces, and without any tab or newline.
std::string prepare_input(std::string_view raw) {
  // Invalid UTF-8 is replaced first, so a stray FF byte is later encoded as %EF%BF%BD.
  const std::string text = is_valid_utf8(raw) ? std::string(raw) : utf8_sanitize(raw);
  // Bytes up to 0x20, meaning the space and all C0 controls, are trimmed from both ends.
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= 0x20) ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - begin);
  // Tabs and newlines are removed anywhere, even inside a host: "a\tu\nth" reads as "auth".
  for (std::size_t i = begin; i < end; ++i) {
    if (text[i] != '\t' && text[i] != '\n' && text[i] != '\r') out.push_back(text[i]);
  }
  return out;
}

}  // namespace

// ---- The basic URL parser ------------------------------------------------------------------

class Url::Parser {
 public:
  // The parser owns a prepared copy of the input. The base is only pointed to and must outlive
  // run().
  Parser(std::string_view input, const Url* base) : input_(prepare_input(input)), base_(base) {}

  std::optional<Url> run();

 private:
  // Each state handles one code point. A state hands that code point to the next state by stepping
  // the pointer back.
  enum class State {
    scheme_start,
    scheme,
    no_scheme,
    special_relative_or_authority,
    path_or_authority,
    relative,
    relative_slash,
    special_authority_slashes,
    special_authority_ignore_slashes,
    authority,
    host,
    port,
    file,
    file_slash,
    file_host,
    path_start,
    path,
    opaque_path,
    query,
    fragment,
  };

  // What follows the current code point.
  std::string_view remaining(std::ptrdiff_t pointer) const {
    // Positions past the end, including the end itself, give an empty view rather than an
    // out-of-range substr.
    const auto next = static_cast<std::size_t>(pointer + 1);
    return next < input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  std::string_view from(std::ptrdiff_t pointer) const {
    const auto at = static_cast<std::size_t>(pointer);
    return at < input_.size() ? std::string_view(input_).substr(at) : std::string_view();
  }
  void shorten_path() {
    if (url_.scheme_ == "file" && url_.path_.size() == 1 && is_normalized_windows_drive_letter(url_.path_[0])) return;
    if (!url_.path_.empty()) url_.path_.pop_back();
  }
  // "?" opens the query and "#" the fragment; true when `c` was one of them.
  bool open_query_or_fragment(int c, State& state) {
    if (c == '?') {
      // An empty string rather than nullopt, so a bare "?" serialises back to "?".
      url_.query_ = "";
      state = State::query;
      return true;
    }
    if (c == '#') {
      url_.fragment_ = "";
      state = State::fragment;
      return true;
    }
    return false;
  }
  void copy_authority_from_base() {
    url_.username_ = base_->username_;
    url_.password_ = base_->password_;
    url_.host_ = base_->host_;
    url_.port_ = base_->port_;
  }

  std::string input_;
  // Not owned; null when there is no base.
  const Url* base_;
  // Filled in place by run() and moved out at the end.
  Url url_;
};

std::optional<Url> Url::Parser::run() {
  State state = State::scheme_start;
  std::string buffer;
  // Records that user information was already taken, so later at signs join it.
  bool at_sign_seen = false;
  // A colon between [ and ] belongs to an IPv6 address, not to the port.
  bool inside_brackets = false;
  // Set by the first colon of the user information; any later colon is encoded into the password.
  bool password_token_seen = false;
  // Whether the current scheme is special. It is updated wherever the scheme is set, because it
  // changes how backslashes and hosts are read.
  bool special = false;
  const auto length = static_cast<std::ptrdiff_t>(input_.size());

  // The loop makes one more pass with c equal to kEof, so states can finish their buffers.
  // "--pointer" makes the next pass read the same byte again.
  for (std::ptrdiff_t pointer = 0;; ++pointer) {
    const int c = pointer < length ? static_cast<unsigned char>(input_[static_cast<std::size_t>(pointer)]) : kEof;
    // A path or host ends at these; a backslash counts as "/" in special URLs.
    const bool ends_part = c == kEof || c == '/' || c == '?' || c == '#' || (special && c == '\\');

    switch (state) {
      case State::scheme_start:
        if (is_alpha(c)) {
          buffer.push_back(to_lower(c));
          state = State::scheme;
        } else {
          state = State::no_scheme;
          // A first byte that is not a letter means there is no scheme, and the same byte is read
          // again as relative input.
          --pointer;
        }
        break;

      case State::scheme:
        if (is_scheme_code_point(c)) {
          buffer.push_back(to_lower(c));
        } else if (c == ':') {
          url_.scheme_ = std::move(buffer);
          buffer.clear();
          special = is_special_scheme(url_.scheme_);
          if (url_.scheme_ == "file") {
            state = State::file;
          } else if (special && base_ && base_->scheme_ == url_.scheme_) {
            state = State::special_relative_or_authority;
          } else if (special) {
            // Other special schemes need an authority even when the slashes are missing.
            state = State::special_authority_slashes;
          } else if (remaining(pointer).starts_with('/')) {
            state = State::path_or_authority;
            ++pointer;
          } else {
            // Otherwise the rest is one opaque path, as in "mailto:a@b".
            url_.has_opaque_path_ = true;
            state = State::opaque_path;
          }
        } else {
          // Not a scheme after all: read the whole input again as a relative URL.
          buffer.clear();
          state = State::no_scheme;
          // Set to -1 so the loop's increment starts again at 0. Input such as "tolmerik" reaches
          // the end without a colon and then fails in no_scheme when there is no base.
          pointer = -1;
        }
        break;

      case State::no_scheme:
        // A base with an opaque path admits only a fragment: "#z" against "mailto:x" works, "y"
        // fails.
        if (!base_ || (base_->has_opaque_path_ && c != '#')) return std::nullopt;
        if (base_->has_opaque_path_) {
          url_.scheme_ = base_->scheme_;
          special = is_special_scheme(url_.scheme_);
          url_.has_opaque_path_ = true;
          url_.opaque_path_ = base_->opaque_path_;
          url_.query_ = base_->query_;
          url_.fragment_ = "";
          state = State::fragment;
        } else {
          // A file base sends the input through the file states instead.
          state = base_->scheme_ != "file" ? State::relative : State::file;
          --pointer;
        }
        break;

      case State::special_relative_or_authority:
        // Two slashes start a new authority; anything else is read relative to the base.
        if (c == '/' && remaining(pointer).starts_with('/')) {
          state = State::special_authority_ignore_slashes;
          ++pointer;
        } else {
          state = State::relative;
          --pointer;
        }
        break;

      case State::path_or_authority:
        if (c == '/') {
          state = State::authority;
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::relative:
        url_.scheme_ = base_->scheme_;
        special = is_special_scheme(url_.scheme_);
        if (c == '/' || (special && c == '\\')) {
          state = State::relative_slash;
        } else {
          copy_authority_from_base();
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          // Input that is empty or starts with "?" or "#" keeps the base path: "?x" replaces the
          // query, and "#y" keeps the query too. Any other byte drops the query and the base's
          // last segment, so "c" against /a/b gives /a/c.
          if (!open_query_or_fragment(c, state) && c != kEof) {
            url_.query_.reset();
            shorten_path();
            state = State::path;
            --pointer;
          }
        }
        break;

      case State::relative_slash:
        if (special && (c == '/' || c == '\\')) {
          state = State::special_authority_ignore_slashes;
        } else if (c == '/') {
          state = State::authority;
        } else {
          // A single slash keeps the base's authority and starts a new path.
          copy_authority_from_base();
          state = State::path;
          --pointer;
        }
        break;

      case State::special_authority_slashes:
        state = State::special_authority_ignore_slashes;
        if (c == '/' && remaining(pointer).starts_with('/')) {
          ++pointer;
        } else {
          --pointer;
        }
        break;

      case State::special_authority_ignore_slashes:
        // Any number of extra slashes or backslashes is skipped.
        if (c != '/' && c != '\\') {
          state = State::authority;
          --pointer;
        }
        break;

      case State::authority:
        if (c == '@') {
          // Only the last "@" ends the user information; earlier ones belong to it.
          if (at_sign_seen) buffer.insert(0, "%40");
          at_sign_seen = true;
          // For "a@b@h", the first at sign makes "a" the user name. The second finds "b", prefixes
          // %40 and appends, giving a%40b; "%" itself is not in the userinfo set.
          for (const char ch : buffer) {
            if (ch == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url_.password_ : url_.username_, static_cast<unsigned char>(ch),
                           EncodeSet::userinfo);
          }
          buffer.clear();
        } else if (ends_part) {
          // An at sign with nothing after it, as in "u@/", leaves no host and fails.
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // Steps back to the first byte of the buffer, which holds only what follows the last at
          // sign, so the host state reads it from the start.
          pointer -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
          buffer.clear();
          state = State::host;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::host:
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          url_.host_ = parse_host(buffer, !special);
          if (!url_.host_) return std::nullopt;
          buffer.clear();
          state = State::port;
        } else if (ends_part) {
          --pointer;
          if (special && buffer.empty()) return std::nullopt;
          url_.host_ = parse_host(buffer, !special);
          if (!url_.host_) return std::nullopt;
          buffer.clear();
          state = State::path_start;
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::port:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (ends_part) {
          // A colon with no digits after it leaves no port.
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (const char d : buffer) {
              // Checked after each digit, so an overlong port fails before the value can wrap.
              // Leading zeros are accepted: "0080" gives 80.
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              if (port > 65535) return std::nullopt;
            }
            // For schemes without a default, comparing with nullopt is always false, so their port
            // is kept.
            if (port == default_port(url_.scheme_)) {
              url_.port_.reset();
            } else {
              url_.port_ = static_cast<std::uint16_t>(port);
            }
            buffer.clear();
          }
          state = State::path_start;
          --pointer;
        } else {
          // Any other byte, as in "8x", fails.
          return std::nullopt;
        }
        break;

      case State::file:
        url_.scheme_ = "file";
        special = true;
        url_.host_ = "";
        if (c == '/' || c == '\\') {
          state = State::file_slash;
        } else if (base_ && base_->scheme_ == "file") {
          url_.host_ = base_->host_;
          url_.path_ = base_->path_;
          url_.query_ = base_->query_;
          // Works as in the relative state, except that input starting with a drive letter, such
          // as "D|", drops the whole base path instead of only its last segment.
          if (!open_query_or_fragment(c, state) && c != kEof) {
            url_.query_.reset();
            if (!starts_with_windows_drive_letter(from(pointer))) {
              shorten_path();
            } else {
              url_.path_.clear();
            }
            state = State::path;
            --pointer;
          }
        } else {
          state = State::path;
          --pointer;
        }
        break;

      case State::file_slash:
        if (c == '/' || c == '\\') {
          state = State::file_host;
        } else {
          if (base_ && base_->scheme_ == "file") {
            url_.host_ = base_->host_;
            if (!starts_with_windows_drive_letter(from(pointer)) && !base_->path_.empty() &&
                is_normalized_windows_drive_letter(base_->path_[0])) {
              url_.path_.push_back(base_->path_[0]);
            }
          }
          state = State::path;
          --pointer;
        }
        break;

      case State::file_host:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --pointer;
          if (is_windows_drive_letter(buffer)) {
            // "file://C:/x": the drive letter is the path's first segment, not a host; the
            // buffer is kept for the path state.
            state = State::path;
          } else if (buffer.empty()) {
            url_.host_ = "";
            state = State::path_start;
          } else {
            url_.host_ = parse_host(buffer, false);
            if (!url_.host_) return std::nullopt;
            if (*url_.host_ == "localhost") url_.host_ = "";
            buffer.clear();
            state = State::path_start;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;

      case State::path_start:
        // Special URLs always have a path and consume one leading slash or backslash.
        if (special) {
          state = State::path;
          if (c != '/' && c != '\\') --pointer;
        } else if (!open_query_or_fragment(c, state) && c != kEof) {
          state = State::path;
          if (c != '/') --pointer;
        }
        break;

      case State::path:
        if (ends_part) {
          const bool slash = c == '/' || (special && c == '\\');
          // ".." removes the last segment. At the end of the path it leaves an empty segment so
          // the result ends in "/": "/a/.." gives "/".
          if (is_double_dot_segment(buffer)) {
            shorten_path();
            if (!slash) url_.path_.emplace_back();
          } else if (is_single_dot_segment(buffer)) {
            if (!slash) url_.path_.emplace_back();
          } else {
            // The first segment of a file path may be a drive letter written with "|", which is
            // normalised to ":".
            if (url_.scheme_ == "file" && url_.path_.empty() && is_windows_drive_letter(buffer)) buffer[1] = ':';
            url_.path_.push_back(std::move(buffer));
          }
          buffer.clear();
          // Opens the query or fragment when c was "?" or "#"; a slash or the end changes nothing.
          open_query_or_fragment(c, state);
        } else {
          append_encoded(buffer, c, EncodeSet::path);
        }
        break;

      case State::opaque_path:
        if (open_query_or_fragment(c, state)) break;
        if (c == ' ') {
          // A space right before the query or fragment is encoded so that the serialisation
          // reads back to the same path.
          const auto rest = remaining(pointer);
          url_.opaque_path_ += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
        } else if (c != kEof) {
          // Only controls and non-ASCII bytes are encoded in an opaque path.
          append_encoded(url_.opaque_path_, c, EncodeSet::c0_control);
        }
        break;

      case State::query:
        if (c == '#') {
          url_.fragment_ = "";
          state = State::fragment;
        } else if (c != kEof) {
          append_encoded(*url_.query_, c, special ? EncodeSet::special_query : EncodeSet::query);
        }
        break;

      case State::fragment:
        if (c != kEof) append_encoded(*url_.fragment_, c, EncodeSet::fragment);
        break;
    }

    // Stops after an end-of-input pass that did not step back; a state that steps back there sees
    // the end again.
    if (pointer >= length) break;
  }
  return std::move(url_);
}

std::optional<Url> Url::parse(std::string_view input, const Url* base) { return Parser(input, base).run(); }

bool is_url_scheme(std::string_view text) {
  // Accepts exactly what the scheme states would read before a colon: a letter, then letters,
  // digits, "+", "-" or ".".
  if (text.empty() || !is_alpha(static_cast<unsigned char>(text.front()))) return false;
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return is_scheme_code_point(static_cast<unsigned char>(c)); });
}

bool Url::is_special() const { return is_special_scheme(scheme_); }

std::string Url::path() const {
  // Each segment gets a leading slash: no segments give "", and a single empty segment gives "/".
  if (has_opaque_path_) return opaque_path_;
  std::string out;
  for (const auto& segment : path_) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme_;
  out.push_back(':');
  // A host, even an empty one, brings the "//".
  if (host_) {
    out += "//";
    if (!username_.empty() || !password_.empty()) {
      out += username_;
      if (!password_.empty()) {
        out.push_back(':');
        out += password_;
      }
      out.push_back('@');
    }
    out += *host_;
    if (port_) {
      out.push_back(':');
      out += std::to_string(*port_);
    }
  } else if (!has_opaque_path_ && path_.size() > 1 && path_[0].empty()) {
    // Without "/." the path's leading empty segment would read back as an authority.
    out += "/.";
  }
  // "tolmerik:/..//x" leaves the segments "" and "x" with no host, so "/." is written before
  // "//x".
  out += path();
  // An empty query is still written as "?"; only nullopt leaves it out.
  if (query_) {
    out.push_back('?');
    out += *query_;
  }
  if (fragment_) {
    out.push_back('#');
    out += *fragment_;
  }
  return out;
}

}  // namespace common
