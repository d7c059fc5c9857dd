/*
 * Checks how a served file's content type is chosen, in three layers: sniffing the leading bytes,
 * mapping the path's extension, and the combined choice used when serving. Sniffing gives a type
 * or nothing, and the extension table falls back to text/html for anything it does not list. The
 * combined choice takes the sniffed type when there is one and the extension's type otherwise,
 * except that a .svg path keeps image/svg+xml even when its bytes sniff as PNG.
 */
#include "host/src/assets/content_type.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::literals;  // "..."s keeps embedded NUL bytes

// Views the string's own bytes without copying, so the span is valid only while the string lives;
// each case's string outlives the call that reads it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Builds a 512-byte all-zero block with the "ustar" magic at offset 257, where a POSIX tar header
// carries it, so only that magic can make it sniff as tar.
std::string tar_header() {
  std::string header(512, '\0');
  header.replace(257, 5, "ustar");
  return header;
}

TEST(ContentType, SniffsSignatures) {
  // A leading UTF-8 byte-order mark stops HTML detection, so the BOM cases below expect no sniffed
  // type.
  const std::string bom = "\xef\xbb\xbf";
  const std::string tar = tar_header();
  struct Case {
    std::string bytes;
    std::optional<std::string_view> type;
  };
  // Cases built with the ""s suffix keep their embedded NUL bytes. Leading whitespace and upper
  // case still count as HTML. A bare "<a", "<abbr>" or "<svg" does not. "BMW is a car" shows that
  // "BM" alone is not taken as a bitmap.
  const Case cases[] = {
      // What the page's files give.
      {"\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s, "image/png"},
      {"wOF2\0\1\0\0"s, "application/font-woff"},
      {"wOFF\0\1\0\0"s, "application/font-woff"},
      {"<!doctype html>\n<html lang=\"tr\">", "text/html"},
      {"\n\t \r\f<!DOCTYPE HTML>", "text/html"},
      {"<html>", "text/html"},
      {"<HEAD >", "text/html"},
      {"<p>text</p>", "text/html"},
      {"<!-- note -->", "text/html"},
      {bom + "<!doctype html>", std::nullopt},
      {"import { a } from \"./a.js\";", std::nullopt},
      {"@font-face{font-family:Inter}", std::nullopt},
      {"{\"name\":\"Tolmerik\"}", std::nullopt},
      {"", std::nullopt},
      // Text that only looks like a tag is not HTML.
      {"<a", std::nullopt},
      {"<abbr>", std::nullopt},
      {"<svg xmlns=\"http://www.w3.org/2000/svg\">", std::nullopt},
      {"<?xml version=\"1.0\"?>", "text/xml"},
      {"#!/bin/sh\n", "text/x-shellscript"},
      {"#!AMR\n", "audio/amr"},
      // The other families.
      {"\xff\xd8\xff\xe0"s, "image/jpeg"},
      {"GIF89a", "image/gif"},
      {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
      {"RIFF\x10\0\0\0WAVEfmt "s, "audio/x-wav"},
      {"RIFF\x10\0\0\0AVI LIST"s, "video/x-msvideo"},
      {"BM\x36\0\0\0\0\0\0\0"s, "image/bmp"},
      {"BMW is a car", std::nullopt},
      {"\0\0\1\0\1\0"s, "image/vnd.microsoft.icon"},
      {"ID3\x04"s, "audio/mpeg"},
      {"OggS\0"s, "audio/ogg"},
      {"\0\0\0\x18"
       "ftypisom"s,
       "video/mp4"},
      {"\x1a\x45\xdf\xa3"s, "video/webm"},
      {"PK\x03\x04"s, "application/zip"},
      {"\x1f\x8b\x08\0"s, "application/gzip"},
      {tar, "application/x-tar"},
      {"%PDF-1.7", "application/pdf"},
      {"{\\rtf1", "application/rtf"},
      {"\0\1\0\0\0"s, "application/font-sfnt"},
      {"MZ\x90\0"s, "application/vnd.microsoft.portable-executable"},
      {"\x7f"
       "ELF\2"s,
       "application/x-executable"},
      {"\0asm\1\0\0\0"s, "application/wasm"},
  };
  // The expected value is an optional, so a case expecting nothing fails if any type is sniffed;
  // the bytes are streamed to name the failing case.
  for (const auto& c : cases) EXPECT_EQ(host::sniff_content_type(bytes_of(c.bytes)), c.type) << c.bytes;
}

// Only the listed lowercase extensions are known. Upper case, a dot inside a directory name, a
// trailing dot and unknown extensions all get the text/html fallback.
TEST(ContentType, ExtensionTable) {
  struct Case {
    std::string_view path, type;
  };
  const Case cases[] = {
      {"a.css", "text/css"},
      {"a.less", "text/css"},
      {"a.sass", "text/css"},
      {"a.styl", "text/css"},
      {"a.csv", "text/csv"},
      {"a.html", "text/html"},
      {"a.ico", "image/vnd.microsoft.icon"},
      {"a.js", "text/javascript"},
      {"a.mjs", "text/javascript"},
      {"a.json", "application/json"},
      {"a.jsonld", "application/ld+json"},
      {"a.mp4", "video/mp4"},
      {"a.bin", "application/octet-stream"},
      {"a.rtf", "application/rtf"},
      {"a.svg", "image/svg+xml"},
      {"a.txt", "text/plain"},
      // Anything else, including no extension, a directory dot and another case.
      {"manifest.webmanifest", "text/html"},
      {"font.woff2", "text/html"},
      {"settings", "text/html"},
      {"assets.v2/settings", "text/html"},
      {"APP.JS", "text/html"},
      {"trailing.", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::content_type_for_extension(c.path), c.type) << c.path;
}

// The expected types follow the combined rule: "odd.js" holding PNG bytes is served as image/png,
// while "missing.js" holding BOM-prefixed HTML sniffs as nothing and falls back to
// text/javascript.
TEST(ContentType, ServingSniffsFirstExceptForSvg) {
  const std::string bom = "\xef\xbb\xbf";
  const std::string png = "\x89PNG\r\n\x1a\n";
  struct Case {
    std::string_view path;
    std::string bytes;
    std::string_view type;
  };
  const Case cases[] = {
      {"tolmerik-logo.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
      {"odd.svg", png, "image/svg+xml"},
      {"odd.js", png, "image/png"},
      {"index.html", bom + "<!doctype html>", "text/html"},
      {"missing.js", bom + "<!doctype html>", "text/javascript"},
      {"legal/terms.html", "<!doctype html>", "text/html"},
      {"notes.txt", "plain words", "text/plain"},
      {"manifest.webmanifest", "{}", "text/html"},
  };
  for (const auto& c : cases) EXPECT_EQ(host::content_type_of(c.path, bytes_of(c.bytes)), c.type) << c.path;
}

}  // namespace
