/*
 * Chooses the content type a page file is served with. sniff_content_type walks kSignatures in
 * order and returns the first entry whose one or two byte parts match at their offsets. If none
 * matches, it skips leading whitespace and looks for an XML declaration or an HTML opening.
 * content_type_for_extension looks up the text after the last dot in a small table.
 * content_type_of prefers the sniffed type and falls back to the extension.
 */
#include "host/src/assets/content_type.h"

#include <algorithm>
#include <array>

namespace host {
namespace {

using namespace std::literals;

// Bytes expected at a fixed offset from the file's start. Empty bytes place no condition, as
// has_part shows.
struct Part {
  std::size_t offset = 0;
  std::string_view bytes;
};

// A file matches when both parts (the second may be empty) are found at their offsets.
struct Signature {
  std::string_view type;
  // Entries that share a first part, such as the "RIFF" ones, are told apart by their second part
  // at offset 8.
  Part first;
  Part second;
};

// More specific signatures come before shorter ones that they contain ("#!AMR" before "#!").
constexpr Signature kSignatures[] = {
    // Images
    {"image/png", {0, "\x89PNG\r\n\x1a\n"sv}, {}},
    {"image/jpeg", {0, "\xff\xd8\xff"sv}, {}},
    {"image/gif", {0, "GIF87a"sv}, {}},
    {"image/gif", {0, "GIF89a"sv}, {}},
    {"image/webp", {0, "RIFF"sv}, {8, "WEBP"sv}},
    {"image/bmp", {0, "BM"sv}, {6, "\0\0\0\0"sv}},
    {"image/vnd.microsoft.icon", {0, "\0\0\1\0"sv}, {}},
    {"image/tiff", {0, "II*\0"sv}, {}},
    {"image/tiff", {0, "MM\0*"sv}, {}},
    {"image/avif", {4, "ftypavif"sv}, {}},
    {"image/heif", {4, "ftypheic"sv}, {}},
    {"image/heif", {4, "ftypmif1"sv}, {}},
    {"image/vnd.adobe.photoshop", {0, "8BPS"sv}, {}},
    // Audio
    {"audio/mpeg", {0, "ID3"sv}, {}},
    {"audio/ogg", {0, "OggS"sv}, {}},
    {"audio/x-flac", {0, "fLaC"sv}, {}},
    {"audio/x-wav", {0, "RIFF"sv}, {8, "WAVE"sv}},
    {"audio/x-aiff", {0, "FORM"sv}, {8, "AIFF"sv}},
    {"audio/midi", {0, "MThd"sv}, {}},
    {"audio/mp4", {4, "ftypM4A "sv}, {}},
    {"audio/amr", {0, "#!AMR"sv}, {}},
    // Video
    {"video/mp4", {4, "ftypisom"sv}, {}},
    {"video/mp4", {4, "ftypiso2"sv}, {}},
    {"video/mp4", {4, "ftypmp41"sv}, {}},
    {"video/mp4", {4, "ftypmp42"sv}, {}},
    {"video/mp4", {4, "ftypavc1"sv}, {}},
    {"video/x-m4v", {4, "ftypM4V "sv}, {}},
    {"video/quicktime", {4, "ftypqt  "sv}, {}},
    {"video/webm", {0, "\x1a\x45\xdf\xa3"sv}, {}},
    {"video/x-msvideo", {0, "RIFF"sv}, {8, "AVI "sv}},
    {"video/x-flv", {0, "FLV\x01"sv}, {}},
    {"video/mpeg", {0, "\0\0\1\xba"sv}, {}},
    {"video/x-ms-wmv", {0, "\x30\x26\xb2\x75\x8e\x66\xcf\x11"sv}, {}},
    // Archives
    {"application/zip", {0, "PK\x03\x04"sv}, {}},
    {"application/vnd.rar", {0, "Rar!\x1a\x07"sv}, {}},
    {"application/x-7z-compressed", {0, "7z\xbc\xaf\x27\x1c"sv}, {}},
    {"application/gzip", {0, "\x1f\x8b\x08"sv}, {}},
    {"application/x-bzip2", {0, "BZh"sv}, {}},
    {"application/x-xz",
     {0,
      "\xfd"
      "7zXZ\0"sv},
     {}},
    {"application/zstd", {0, "\x28\xb5\x2f\xfd"sv}, {}},
    {"application/vnd.ms-cab-compressed", {0, "MSCF"sv}, {}},
    {"application/x-tar", {257, "ustar"sv}, {}},
    // Documents
    {"application/pdf", {0, "%PDF-"sv}, {}},
    {"application/rtf", {0, "{\\rtf"sv}, {}},
    {"application/postscript", {0, "%!PS"sv}, {}},
    {"application/x-ole-storage", {0, "\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"sv}, {}},
    {"application/vnd.sqlite3", {0, "SQLite format 3\0"sv}, {}},
    // Fonts
    {"application/font-woff", {0, "wOFF"sv}, {}},
    {"application/font-woff", {0, "wOF2"sv}, {}},
    {"application/font-sfnt", {0, "\0\1\0\0\0"sv}, {}},
    {"application/font-sfnt", {0, "OTTO"sv}, {}},
    // Executables
    {"application/vnd.microsoft.portable-executable", {0, "MZ"sv}, {}},
    {"application/x-executable",
     {0,
      "\x7f"
      "ELF"sv},
     {}},
    {"application/wasm", {0, "\0asm"sv}, {}},
    {"application/x-mach-binary", {0, "\xcf\xfa\xed\xfe"sv}, {}},
    {"application/x-mach-binary", {0, "\xfe\xed\xfa\xcf"sv}, {}},
    {"application/x-mach-binary", {0, "\xca\xfe\xba\xbe"sv}, {}},
    {"application/vnd.android.dex", {0, "dex\n"sv}, {}},
    // Text
    {"text/x-shellscript", {0, "#!"sv}, {}},
};

bool has_part(std::string_view text, const Part& part) {
  // The size test keeps substr from throwing when the offset lies past the end. Example: a 10-byte
  // file never matches a part at offset 257.
  return part.bytes.empty() || (text.size() >= part.offset && text.substr(part.offset).starts_with(part.bytes));
}

// Only tab, line feed, form feed, carriage return and space count; vertical tab does not.
bool is_whitespace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

// Lowers ASCII A to Z only; every other byte is unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text side is lowered, so the prefix must already be lowercase, as every kHtmlOpenings
// entry is. Example: "<HTML>" matches "<html".
bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char p, char t) { return p == lower(t); });
}

// Tags that open an HTML document; each must be followed by whitespace or ">".
constexpr std::array kHtmlOpenings = {
    "<!doctype html"sv, "<html"sv, "<head"sv,  "<script"sv, "<iframe"sv, "<h1"sv,   "<div"sv, "<font"sv,
    "<table"sv,         "<a"sv,    "<style"sv, "<title"sv,  "<b"sv,      "<body"sv, "<br"sv,  "<p"sv};

bool is_html(std::string_view text) {
  // A comment opening needs no check of the character after it.
  if (text.starts_with("<!--")) return true;
  return std::any_of(kHtmlOpenings.begin(), kHtmlOpenings.end(), [&](std::string_view tag) {
    // The size test guards the index and means a file that is exactly "<html" is not HTML. The
    // following-character rule keeps "<abbr>" from matching "<a".
    return starts_with_nocase(text, tag) && text.size() > tag.size() &&
           (text[tag.size()] == '>' || is_whitespace(text[tag.size()]));
  });
}

std::string_view extension_of(std::string_view path) {
  // Example: "archive.tar.gz" gives "gz", and "README" gives "README".
  const auto dot = path.rfind('.');
  return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

}  // namespace

std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes) {
  // Viewed as chars so the byte prefixes in the table can be compared with string_view operations.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  for (const auto& s : kSignatures) {
    if (has_part(text, s.first) && has_part(text, s.second)) return s.type;
  }
  // Whitespace is skipped only for the XML and HTML checks; the signatures are always matched at
  // the file's very start.
  const auto start = std::find_if_not(text.begin(), text.end(), is_whitespace);
  const std::string_view trimmed = text.substr(static_cast<std::size_t>(start - text.begin()));
  // Case-sensitive: only a lowercase "<?xml" counts.
  if (trimmed.starts_with("<?xml")) return "text/xml";
  if (is_html(trimmed)) return "text/html";
  // Reached, for example, by JSON, CSS or script text that opens with none of the signatures or
  // tags.
  return std::nullopt;
}

std::string_view content_type_for_extension(std::string_view path) {
  struct Extension {
    std::string_view extension, type;
  };
  static constexpr Extension kExtensions[] = {
      {"css", "text/css"},
      {"less", "text/css"},
      {"sass", "text/css"},
      {"styl", "text/css"},
      {"csv", "text/csv"},
      {"html", "text/html"},
      {"ico", "image/vnd.microsoft.icon"},
      {"js", "text/javascript"},
      {"mjs", "text/javascript"},
      {"json", "application/json"},
      {"jsonld", "application/ld+json"},
      {"mp4", "video/mp4"},
      {"bin", "application/octet-stream"},
      {"rtf", "application/rtf"},
      {"svg", "image/svg+xml"},
      {"txt", "text/plain"},
  };
  // The comparison is exact and case-sensitive, so "STYLE.CSS" yields "CSS", which the table
  // lacks, and falls to "text/html".
  const std::string_view extension = extension_of(path);
  for (const auto& e : kExtensions) {
    if (e.extension == extension) return e.type;
  }
  return "text/html";
}

std::string_view content_type_of(std::string_view path, std::span<const std::uint8_t> bytes) {
  // SVG files skip sniffing. One beginning with "<?xml" would otherwise be served as text/xml
  // rather than image/svg+xml.
  if (!path.ends_with(".svg")) {
    const auto sniffed = sniff_content_type(bytes);
    if (sniffed && *sniffed != "text/plain") return *sniffed;
  }
  return content_type_for_extension(path);
}

}  // namespace host
