/*
 * Turns a pane id or an image path into text the interface can show without fetching anything. A
 * pane request goes from the manifest entry to a canonical file inside the plugin, through a
 * size-capped read and a UTF-8 check, and then through an inliner that replaces stylesheet links
 * first, src attributes second, and adds the policy last. The inliner lives for one page and
 * shares a byte budget and two file caches between its steps. Containment checks compare canonical
 * paths, so links are resolved before a path is judged. Whatever the inliner cannot resolve is
 * dropped or emptied, while a page that cannot be read is an error.
 */
#include "plugins/plugin_pane.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <map>

#include "base/atomic_file.h"
#include "base/base64.h"
#include "base/real_path.h"
#include "base/regex.h"
#include "base/replace_all.h"
#include "base/root_dir.h"
#include "base/unicode.h"
#include "plugins/plugin_install.h"
#include "plugins/plugin_manifest.h"
#include "plugins/plugin_rules.h"

namespace zolt::plugins {

namespace {

// The rel attribute may stand anywhere in the tag, quoted or not. A link with rel="alternate
// stylesheet" does not match and stays in the page, where the policy keeps it from loading.
constexpr std::string_view kStylesheetLink = R"((?is)<link\b[^>]*\brel\s*=\s*["']?stylesheet["']?[^>]*>)";
constexpr std::string_view kHref = R"((?is)\bhref\s*=\s*["']([^"']+)["'])";
// Group 1 is the opening quote and group 2 the value, which holds no quote of either kind;
// source_attribute depends on this numbering.
constexpr std::string_view kSrc = R"((?i)\bsrc\s*=\s*(["'])([^"']+)["'])";
// A document type declaration at the very start: nothing in it can load, so the policy may follow it
// without putting the page into quirks mode.
constexpr std::string_view kLeadingDoctype = R"((?i)^\s*<!doctype\b[^>]*>)";

std::string policy_element() {
  // The policy text quotes its keywords with single quotes, so it fits inside the double-quoted
  // attribute; a double quote added to it would end the attribute early.
  return fmt::format(R"(<meta http-equiv="Content-Security-Policy" content="{}">)", kPanePolicy);
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The extension of the file's name: after its last ".", none when the only "." is the first character.
std::string extension_of(std::string_view path) {
  const std::string name = last_path_name(path);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return {};
  return lower_ascii(name.substr(dot + 1));
}

// The type follows from the file name alone, not from the bytes: "Logo.PNG" gives image/png, and
// an unlisted extension gives nothing.
std::optional<std::string_view> image_type(std::string_view path) {
  const std::string extension = extension_of(path);
  if (extension == "png") return "image/png";
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "gif") return "image/gif";
  if (extension == "webp") return "image/webp";
  if (extension == "svg") return "image/svg+xml";
  return std::nullopt;
}

// The outcome of read_capped, with exactly one of the three set: the bytes, the too-large flag, or
// the failure.
struct CappedRead {
  std::optional<std::string> bytes;
  bool too_large = false;
  std::optional<IoError> failure;
};

// Reads a file in one go from one open descriptor (its size and its bytes come from the same file),
// without blocking, never through a link (the paths given are canonical), and only when it is a regular
// file within the cap.
CappedRead read_capped(const std::string& path, std::uint64_t cap) {
  CappedRead out;
  // Without O_NONBLOCK, opening a FIFO would wait for a writer before the regular-file check below
  // could refuse it.
  base::UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW));
  struct stat info{};
  if (!fd || ::fstat(fd.get(), &info) != 0) {
    out.failure = IoError::from_errno(errno);
    return out;
  }
  if (!S_ISREG(info.st_mode)) {
    out.failure = IoError::other("not a regular file");
    return out;
  }
  // A file of exactly cap bytes is accepted. The cap is passed to the read as well, because the
  // file can grow after its size was taken.
  if (static_cast<std::uint64_t>(info.st_size) > cap) {
    out.too_large = true;
    return out;
  }
  auto bytes = base::read_all(fd.get(), path, cap);
  if (!bytes) {
    if (bytes.error().kind() == ErrorKind::TooLarge)
      out.too_large = true;
    else
      out.failure = IoError::other(app_error_message(bytes.error()));
    return out;
  }
  out.bytes = std::move(*bytes);
  return out;
}

std::string data_url(std::string_view type, std::string_view bytes) {
  return fmt::format("data:{};base64,{}", type, base::base64_encode(bytes));
}

// The inlining of one page: each file is read at most once, and the inlined text is counted against the cap.
class PaneInliner {
 public:
  PaneInliner(const std::string& base_folder, const std::string& plugin_root, std::uint64_t cap)
      : m_base(base_folder), m_root(plugin_root), m_left(cap) {}

  std::string run(std::string_view page) {
    // Stylesheets go first, so the src pass runs over the text with the styles already in it. The
    // policy is added last, which keeps both passes from ever rewriting it.
    std::string text = replace_matches(page, kStylesheetLink, [&](std::string_view match, const base::RegexMatch&) {
      return stylesheet_element(match);
    });
    text = replace_matches(text, kSrc, [&](std::string_view match, const base::RegexMatch& found) {
      return source_attribute(match, found);
    });
    return with_policy(text);
  }

 private:
  template <typename Replace>
  std::string replace_matches(std::string_view text, std::string_view pattern, Replace replace) {
    // Match offsets refer to this text, so the view must be set before any callback calls group.
    // It is valid only while the caller's text lives, and run replaces its text only after this
    // method has returned.
    m_subject = text;
    auto regex = base::Regex::compile(pattern);
    if (!regex) return std::string(text);
    auto matches = regex->find_all(text);
    // A pattern that hits its match limit is treated as matching nothing more than it found; the
    // policy still comes first, so nothing unchecked can load.
    if (!matches) return std::string(text);
    std::string out;
    std::size_t at = 0;
    for (const auto& match : *matches) {
      // Copies the untouched text between the previous match and this one, then the replacement;
      // the tail after the last match is added once the loop ends.
      out.append(text.substr(at, match.start() - at));
      out += replace(text.substr(match.start(), match.end() - match.start()), match);
      at = match.end();
    }
    out.append(text.substr(at));
    return out;
  }

  std::string_view group(const base::RegexMatch& match, std::size_t index) const {
    const auto [start, end] = match.groups[index];
    // A group that took no part in the match has no position and reads as empty.
    if (start == std::string_view::npos) return {};
    return m_subject.substr(start, end - start);
  }

  bool take(std::size_t bytes) {
    // Compared before subtracting, since the unsigned budget would wrap around. A refusal costs
    // nothing: with 100 bytes left, 150 are refused and a later 60 still fit, leaving 40.
    if (bytes > m_left) return false;
    m_left -= bytes;
    return true;
  }

  // Gives the style element that replaces one link tag. An empty result removes the link, which
  // happens when it has no quoted href, names no .css file inside the plugin, cannot be read as
  // UTF-8, or no longer fits the budget.
  std::string stylesheet_element(std::string_view element) {
    auto href = base::Regex::compile(kHref);
    if (!href) return {};
    auto found = href->find(element);
    if (!found || !*found) return {};
    const auto [start, end] = (*found)->groups[1];
    // These offsets count from the start of the element, not of the page, so group cannot be used
    // here.
    const auto file = resolve_pane_reference(m_base, m_root, element.substr(start, end - start));
    if (!file || extension_of(*file) != "css") return {};
    // The key is the canonical path, so different spellings of one file share an entry. A failed
    // read is stored as an empty value and is not tried again.
    auto cached = m_stylesheets.find(*file);
    if (cached == m_stylesheets.end()) {
      auto read = read_capped(*file, kPaneFileCap);
      std::optional<std::string> css;
      if (read.bytes && base::is_valid_utf8(*read.bytes)) css = base::replace_all(*read.bytes, "</style", "<\\/style");
      cached = m_stylesheets.emplace(*file, std::move(css)).first;
    }
    if (!cached->second) return {};
    std::string out = "<style>" + *cached->second + "</style>";
    // Each use is charged, cached or not, and the tags count too: 10 bytes of CSS cost 25.
    if (!take(out.size())) return {};
    return out;
  }

  std::string source_attribute(std::string_view match, const base::RegexMatch& found) {
    const std::string_view quote = group(found, 1);
    const std::string_view value = group(found, 2);
    // A data URL is already part of the page, so it is kept and not charged. The test is
    // case-sensitive; "DATA:..." falls through, is refused for its colon, and ends up emptied.
    if (value.starts_with("data:")) return std::string(match);
    if (const auto file = resolve_pane_reference(m_base, m_root, value)) {
      auto cached = m_images.find(*file);
      if (cached == m_images.end()) cached = m_images.emplace(*file, image_data_url(*file)).first;
      // The charge is the length of the encoded URL, not of the file: a PNG of 3,000 bytes costs
      // 4,022, being 4,000 of base64 and a prefix of 22.
      if (cached->second && take(cached->second->size())) {
        return fmt::format("src={}{}{}", quote, *cached->second, quote);
      }
    }
    return "src=\"\"";
  }

  static std::string with_policy(const std::string& text) {
    // Stays 0 when there is no leading doctype, which puts the policy at the very front. For
    // "<!DOCTYPE html><html>" it becomes 15, between the two tags.
    std::size_t at = 0;
    if (auto doctype = base::Regex::compile(kLeadingDoctype)) {
      if (auto found = doctype->find(text); found && *found) at = (*found)->end();
    }
    return text.substr(0, at) + policy_element() + text.substr(at);
  }

  std::string m_base;
  std::string m_root;
  std::uint64_t m_left;
  std::string_view m_subject;
  std::map<std::string, std::optional<std::string>> m_stylesheets;
  std::map<std::string, std::optional<std::string>> m_images;
};

// Keeps an i/o error as it is and turns any other kind into one that carries the same message.
AppError io_of(const AppError& error) {
  if (error.kind() == ErrorKind::Io) return error;
  return AppError::io(IoError::other(app_error_message(error)));
}

}  // namespace

Result<std::string> plugin_file(const std::string& plugins_folder, std::string_view id, std::string_view relative) {
  const std::string folder = TRY(plugin_folder(plugins_folder, id));
  // This first check looks only at the text and refuses ".." parts; links can still lead outside,
  // so the resolved path is checked again below.
  const auto parts = relative_path_parts(relative);
  if (!parts) {
    return std::unexpected(AppError::invalid_input(quote_text(relative) + " is not a path inside the plugin"));
  }
  std::string joined = folder;
  for (const auto& part : *parts) joined += "/" + part;
  const auto missing = [&] { return AppError::not_found(fmt::format("{} in plugin {}", relative, id)); };
  auto file = base::real_path(joined);
  if (!file) return std::unexpected(missing());
  // The plugin folder may itself be reached through a link, so it is resolved too; otherwise the
  // comparison could fail for files that are inside.
  auto root = base::real_path(folder);
  if (!root) return std::unexpected(io_of(root.error()));
  struct stat info{};
  // A path that leads outside gets the same answer as one that does not exist.
  if (!path_is_within(*root, *file) || ::stat(file->c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
    return std::unexpected(missing());
  }
  return std::move(*file);
}

std::optional<std::string> resolve_pane_reference(const std::string& base_folder, const std::string& plugin_root,
                                                  std::string_view reference) {
  // The query and fragment are no part of the file name: "img/a.png?v=2#x" looks up "img/a.png".
  const std::size_t cut = reference.find_first_of("?#");
  const std::string_view file = reference.substr(0, cut);
  // The colon test refuses any reference with a scheme, and the slash test covers both "/x" and
  // "//host/x".
  if (file.empty() || file.find(':') != std::string_view::npos || file.front() == '/') return std::nullopt;
  // Unlike in plugin_file, ".." is allowed here: a page in "ui" may name "../img/a.png", because
  // containment is judged on the resolved path. plugin_root must therefore be canonical already.
  auto canonical = base::real_path(base_folder + "/" + std::string(file));
  if (!canonical || !path_is_within(plugin_root, *canonical)) return std::nullopt;
  return std::move(*canonical);
}

std::optional<std::string> image_data_url(const std::string& file) {
  // The type is settled first, so a file with an unsupported extension is never opened. Every kind
  // of read failure becomes the same empty answer.
  const auto type = image_type(file);
  if (!type) return std::nullopt;
  auto read = read_capped(file, kPaneFileCap);
  if (!read.bytes) return std::nullopt;
  return data_url(*type, *read.bytes);
}

std::string inline_pane_html(std::string_view page, const std::string& base_folder, const std::string& plugin_root,
                             std::uint64_t answer_cap) {
  return PaneInliner(base_folder, plugin_root, answer_cap).run(page);
}

Result<std::string> plugin_pane_html(const std::string& plugins_folder, std::string_view id, std::string_view pane) {
  const std::string folder = TRY(plugin_folder(plugins_folder, id));
  const Manifest manifest = TRY(read_plugin_manifest(folder));
  const PaneContribution* entry = nullptr;
  // The first pane with the id wins if the manifest lists it twice.
  for (const auto& candidate : manifest.contributes.panes) {
    if (candidate.id == pane) {
      entry = &candidate;
      break;
    }
  }
  if (!entry) return std::unexpected(AppError::not_found(fmt::format("pane {} in plugin {}", pane, id)));
  const std::string file = TRY(plugin_file(plugins_folder, id, entry->html));
  auto read = read_capped(file, kPaneFileCap);
  if (read.too_large) return std::unexpected(AppError::invalid_input(entry->html + " is larger than 2 MB"));
  if (read.failure && !read.bytes) return std::unexpected(AppError::io(*read.failure));
  if (!read.bytes || !base::is_valid_utf8(*read.bytes)) return std::unexpected(AppError::encoding(entry->html));
  // The file is canonical, so references count from the folder where the page really lies, even if
  // the manifest path went through a link.
  const std::string base_folder = file.substr(0, file.rfind('/'));
  auto root = base::real_path(folder);
  if (!root) return std::unexpected(io_of(root.error()));
  return inline_pane_html(*read.bytes, base_folder.empty() ? "/" : base_folder, *root);
}

Result<std::string> plugin_image(const std::string& plugins_folder, std::string_view id, std::string_view path) {
  const std::string file = TRY(plugin_file(plugins_folder, id, path));
  auto url = image_data_url(file);
  if (!url) {
    return std::unexpected(
        AppError::invalid_input(fmt::format("{} is not an SVG, PNG, JPEG, GIF or WebP image under 2 MB", path)));
  }
  return std::move(*url);
}

}  // namespace zolt::plugins
