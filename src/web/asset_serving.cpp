/*
 * Turns a request URL into a response from the embedded asset table. The URL is reduced to a table
 * key, a short list of fallback keys is tried, and the first one that yields bytes becomes the
 * body. An HTML answer also gets a policy header built from the configured policy, the table's
 * hashes and nonces. Building that header rewrites the page text, so it has to happen before the
 * body is handed over. The content type comes from the bytes where a signature is known, otherwise
 * from the name's extension.
 */
#include "web/asset_serving.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <optional>

#include <fmt/format.h>

#include "base/unicode.h"
#include "base/url.h"

namespace zolt::web {

namespace {

// The size test runs first because substr throws when the offset lies beyond the end, as it could
// for a short file tested at offset 8.
bool starts_with_bytes(std::string_view bytes, std::string_view prefix, std::size_t at = 0) {
  return bytes.size() >= at + prefix.size() && bytes.substr(at, prefix.size()) == prefix;
}

// Only the text is lowered, so the prefix must be given in lower case.
bool starts_with_ci(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// HTML by its opening tag, after leading white space, as content sniffers recognise it.
bool looks_like_html(std::string_view bytes) {
  std::size_t start = 0;
  while (start < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[start]))) ++start;
  const std::string_view text = bytes.substr(start);
  static constexpr std::array<std::string_view, 17> kTags = {
      "<!doctype html", "<html", "<head", "<script", "<iframe", "<h1", "<div", "<font", "<table",
      "<a",             "<style", "<title", "<b",    "<body",   "<br",  "<p",   "<!--"};
  for (std::string_view tag : kTags) {
    if (!starts_with_ci(text, tag)) continue;
    // A tag counts only with a space or a closing bracket right after it. For a page starting with
    // <body>, the entry <b fails because the next character is o, and the later entry <body then
    // matches. A text that ends with the tag has no next character to read.
    if (text.size() == tag.size()) continue;
    const char next = text[tag.size()];
    if (next == ' ' || next == '>') return true;
  }
  return false;
}

// The first content signature that matches; the formats the front end ships and the usual others.
std::optional<std::string_view> sniff(std::string_view b) {
  using namespace std::string_view_literals;
  // The sv suffix keeps the length of signatures that contain zero bytes. As a plain C string this
  // one would end at its first byte, become an empty prefix and match every file.
  if (starts_with_bytes(b, "\0asm"sv)) return "application/wasm";
  if (starts_with_bytes(b, "wOFF") || starts_with_bytes(b, "wOF2")) return "application/font-woff";
  if (starts_with_bytes(b, "\x00\x01\x00\x00\x00"sv) || starts_with_bytes(b, "OTTO")) return "application/font-sfnt";
  if (starts_with_bytes(b, "\x89PNG\r\n\x1a\n")) return "image/png";
  if (starts_with_bytes(b, "\xff\xd8\xff")) return "image/jpeg";
  if (starts_with_bytes(b, "GIF87a") || starts_with_bytes(b, "GIF89a")) return "image/gif";
  // RIFF is a shared container: a four-byte length follows the name, and the actual format stands
  // at offset 8.
  if (starts_with_bytes(b, "RIFF") && starts_with_bytes(b, "WEBP", 8)) return "image/webp";
  if (starts_with_bytes(b, "RIFF") && starts_with_bytes(b, "WAVE", 8)) return "audio/x-wav";
  // Two letters are a weak signature, so the file must also be longer than the 14-byte bitmap file
  // header.
  if (starts_with_bytes(b, "BM") && b.size() > 14) return "image/bmp";
  if (starts_with_bytes(b, "\x00\x00\x01\x00"sv)) return "image/x-icon";
  // The first four bytes hold the length of the box, so its type is looked for at offset 4.
  if (starts_with_bytes(b, "ftyp", 4)) return "video/mp4";
  if (starts_with_bytes(b, "\x1a\x45\xdf\xa3")) return "video/webm";
  if (starts_with_bytes(b, "OggS")) return "audio/ogg";
  if (starts_with_bytes(b, "ID3") || starts_with_bytes(b, "\xff\xfb")) return "audio/mpeg";
  if (starts_with_bytes(b, "fLaC")) return "audio/x-flac";
  if (starts_with_bytes(b, "%PDF")) return "application/pdf";
  if (starts_with_bytes(b, "PK\x03\x04")) return "application/zip";
  if (starts_with_bytes(b, "\x1f\x8b")) return "application/gzip";
  if (starts_with_bytes(b, "7z\xbc\xaf\x27\x1c")) return "application/x-7z-compressed";
  // The literal is split because E is a hex digit and would otherwise be read as part of the
  // escape.
  if (starts_with_bytes(b, "\x7f" "ELF")) return "application/x-executable";
  if (starts_with_bytes(b, "#!")) return "text/x-shellscript";
  if (starts_with_bytes(b, "<?xml")) return "text/xml";
  if (looks_like_html(b)) return "text/html";
  return std::nullopt;
}

std::string_view type_for_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  // A name without a dot is compared as a whole, so a file called css counts as a style sheet. The
  // comparison is case-sensitive, and an unknown extension ends as text/html.
  const std::string_view ext = dot == std::string_view::npos ? name : name.substr(dot + 1);
  if (ext == "css" || ext == "less" || ext == "sass" || ext == "styl") return "text/css";
  if (ext == "csv") return "text/csv";
  if (ext == "html") return "text/html";
  if (ext == "ico") return "image/vnd.microsoft.icon";
  if (ext == "js" || ext == "mjs") return "text/javascript";
  if (ext == "json") return "application/json";
  if (ext == "jsonld") return "application/ld+json";
  if (ext == "mp4") return "video/mp4";
  if (ext == "bin") return "application/octet-stream";
  if (ext == "rtf") return "application/rtf";
  if (ext == "svg") return "image/svg+xml";
  if (ext == "txt") return "text/plain";
  return "text/html";
}

std::string fresh_nonce() {
  std::uint64_t value = 0;
  if (getrandom(&value, sizeof value, 0) != static_cast<ssize_t>(sizeof value)) value = 0;
  return std::to_string(value);
}

// Replaces every placeholder in the text by a fresh nonce; answers the nonce sources in order.
std::vector<std::string> replace_nonces(std::string& text, std::string_view placeholder) {
  std::vector<std::string> sources;
  std::size_t at = 0;
  while ((at = text.find(placeholder, at)) != std::string::npos) {
    const std::string nonce = fresh_nonce();
    text.replace(at, placeholder.size(), nonce);
    // The search goes on after the inserted nonce, so replaced text is not scanned again. Each
    // placeholder adds one source, even when the page holds several.
    at += nonce.size();
    sources.push_back(fmt::format("'nonce-{}'", nonce));
  }
  return sources;
}

// Sources are kept as written, quotes included, and in order, because the header is put together
// again from them.
struct Directive {
  std::string name;
  std::vector<std::string> sources;
};

std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

void add_sources(std::vector<Directive>& directives, std::string_view name, const std::vector<std::string>& nonces,
                 const std::vector<std::string>& hashes) {
  // With nothing to add the directive stays untouched. This matters for style-src, where browsers
  // ignore 'unsafe-inline' once a nonce or hash is listed.
  if (nonces.empty() && hashes.empty()) return;
  auto found = std::find_if(directives.begin(), directives.end(), [&](const Directive& d) { return d.name == name; });
  if (found == directives.end()) {
    directives.push_back({std::string(name), {}});
    // The insertion may move the vector's storage, so the iterator is taken anew.
    found = directives.end() - 1;
  }
  auto& sources = found->sources;
  // A directive created here no longer falls back to default-src, so without 'self' the page's own
  // files would be blocked.
  if (std::find(sources.begin(), sources.end(), "'self'") == sources.end()) sources.emplace_back("'self'");
  sources.insert(sources.end(), nonces.begin(), nonces.end());
  sources.insert(sources.end(), hashes.begin(), hashes.end());
}

}  // namespace

// Escapes are decoded before the UTF-8 repair, since one character may span several of them, as in
// %C3%A9.
std::string percent_decode_lossy(std::string_view text) { return base::lossy_utf8(base::percent_decode(text)); }

std::string mime_type_for(std::string_view bytes, std::string_view request_name) {
  // An SVG file often opens with an XML declaration and would be sniffed as text/xml, so its name
  // decides instead.
  if (!request_name.ends_with(".svg")) {
    const auto sniffed = sniff(bytes);
    if (sniffed && *sniffed != "text/plain") return std::string(*sniffed);
  }
  return std::string(type_for_extension(request_name));
}

std::string csp_header(std::string_view policy, std::span<const CspHashSource> hashes, std::string& page_text) {
  std::vector<Directive> directives;
  std::size_t start = 0;
  // A trailing semicolon leaves start equal to the size, which gives one empty piece that is
  // skipped. After the last piece start is one past the size and the loop ends.
  while (start <= policy.size()) {
    auto end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view piece = trim(policy.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    Directive directive;
    std::size_t word_start = 0;
    bool first = true;
    while (word_start <= piece.size()) {
      auto word_end = piece.find(' ', word_start);
      if (word_end == std::string_view::npos) word_end = piece.size();
      std::string word(piece.substr(word_start, word_end - word_start));
      word_start = word_end + 1;
      if (first) {
        directive.name = std::move(word);
        first = false;
      } else {
        directive.sources.push_back(std::move(word));
      }
    }
    // A repeated directive name keeps its first position in the header but takes the sources of
    // the later one.
    auto same = std::find_if(directives.begin(), directives.end(),
                             [&](const Directive& d) { return d.name == directive.name; });
    if (same != directives.end()) {
      *same = std::move(directive);
    } else {
      directives.push_back(std::move(directive));
    }
  }
  std::vector<std::string> script_hashes;
  std::vector<std::string> style_hashes;
  for (const auto& hash : hashes) (hash.kind == HashKind::Script ? script_hashes : style_hashes).emplace_back(hash.text);
  // The page text is changed here, so the caller must send this same string: the header names the
  // nonces just written into it.
  add_sources(directives, "script-src", replace_nonces(page_text, kScriptNoncePlaceholder), script_hashes);
  add_sources(directives, "style-src", replace_nonces(page_text, kStyleNoncePlaceholder), style_hashes);
  std::string header;
  for (const auto& directive : directives) {
    if (!header.empty()) header += "; ";
    header += directive.name;
    for (const auto& source : directive.sources) {
      header += ' ';
      header += source;
    }
  }
  return header;
}

AssetResponse serve_app_asset(const EmbeddedAssetTable& table, std::string_view url, std::string_view page_origin) {
  // The query and fragment are cut before decoding, so an escaped %3F or %23 stays part of the
  // file name.
  const auto cut = url.find_first_of("?#");
  if (cut != std::string_view::npos) url = url.substr(0, cut);
  std::string_view path;
  // A URL with another prefix leaves the path empty, which ends up as index.html below.
  if (url.starts_with(kAssetUrl)) path = url.substr(kAssetUrl.size());
  if (path.ends_with('/')) path.remove_suffix(1);
  std::string request_name = percent_decode_lossy(path);
  if (request_name.empty()) {
    request_name = "index.html";
  } else if (request_name.front() == '/') {
    request_name.erase(0, 1);
  }
  const std::string first_key = request_name.starts_with('/') ? request_name : "/" + request_name;
  std::optional<std::string> bytes;
  std::string key;
  // The order goes from the exact name to the main page, so an unknown path still gets
  // /index.html. An entry that fails to decompress is passed over like a missing one, and the
  // error below needs all four to fail.
  for (std::string candidate : {first_key, first_key + ".html", first_key + "/index.html", std::string("/index.html")}) {
    bytes = asset_get(table, candidate);
    if (bytes) {
      key = std::move(candidate);
      break;
    }
  }
  AssetResponse response;
  if (!bytes) {
    response.status = 500;
    response.headers = {{"Access-Control-Allow-Origin", std::string(page_origin)}, {"Content-Type", "text/plain"}};
    response.body = "asset not found: " + request_name;
    return response;
  }
  std::string csp;
  // The key that answered decides this, not the requested name: a request for /app may be served
  // from /app.html and needs that page's hashes.
  const bool html = key.ends_with(".html");
  if (html) {
    *bytes = base::lossy_utf8(*bytes);
    const auto hashes = asset_csp_hashes(table, key);
    csp = csp_header(kContentSecurityPolicy, hashes, *bytes);
  }
  response.headers.emplace_back("Access-Control-Allow-Origin", std::string(page_origin));
  // The type is read from the bytes, so this must come before the body takes them over.
  response.headers.emplace_back("Content-Type", mime_type_for(*bytes, request_name));
  if (html) response.headers.emplace_back("Content-Security-Policy", std::move(csp));
  response.body = std::move(*bytes);
  return response;
}

}  // namespace zolt::web
