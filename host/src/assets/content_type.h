// Content types of page files: a sniffer of file signatures, the extension table, and the rule
// that joins them when a file is served.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace host {

// Recognises images, audio, video, archives, documents, fonts, executables and HTML, XML and
// shell-script text by their leading bytes; nothing when no signature matches. HTML is a start
// tag, comment or document-type declaration after optional whitespace; a byte-order mark is not
// skipped.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);

// By the text after the path's last "." (the whole path when it has none); "text/html" for
// anything the table does not name.
std::string_view content_type_for_extension(std::string_view path);

// The type a file is served with: the sniffed type unless the path ends with ".svg" or the sniffer
// finds nothing or plain text, in which case the extension decides.
std::string_view content_type_of(std::string_view path, std::span<const std::uint8_t> bytes);

}  // namespace host
