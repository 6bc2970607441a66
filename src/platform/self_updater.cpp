/*
 * Finds, downloads, verifies and installs a newer release of the running program. build checks the
 * address and the key, check reads the JSON manifest and compares versions, download fetches the
 * package and returns it only once verify accepts it, and install replaces the program file.
 * install itself looks only at the file's first bytes, so it must be given what download returned.
 * Failures travel as text in std::expected, and check answers an empty optional when there is
 * nothing newer.
 */
#include "platform/self_updater.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "base/json.h"
#include "base/unique_fd.h"
#include "base/url.h"
#include "base/uuid.h"

namespace zolt::platform {

namespace {

// 1 MiB for the manifest and 1 GiB for a package. Both answers are collected in memory, so these
// caps also bound what a transfer can take up.
constexpr std::uint64_t kManifestCap = 1 << 20;
constexpr std::uint64_t kPackageCap = std::uint64_t{1} << 30;

// Plain http is accepted only for a loopback host. The endpoint is checked in build, and http_get
// checks each address it is given, including the package's address from the manifest.
bool allowed_address(std::string_view url) {
  const auto parsed = base::parse_url(url);
  if (!parsed) return false;
  return parsed->scheme == "https" || (parsed->scheme == "http" && base::is_loopback_host(parsed->host));
}

// State that curl's callbacks reach through a raw pointer. It lives on http_get's stack and must
// outlast curl_easy_perform.
struct Transfer {
  CURL* handle = nullptr;
  std::string body;
  std::uint64_t cap = 0;
  bool too_large = false;
  const DownloadChunk* chunk = nullptr;
  // A request that receives nothing for `stall` ends as timed out, however long the whole may take.
  std::chrono::steady_clock::duration stall{};
  // Starts at construction, so connecting and waiting for the first byte count as silence too.
  std::chrono::steady_clock::time_point last_data = std::chrono::steady_clock::now();
  bool stalled = false;
};

// curl calls this regularly even when no data arrives, which is what lets a silent connection be
// noticed. A non-zero return aborts the transfer.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* transfer = static_cast<Transfer*>(user);
  if (std::chrono::steady_clock::now() - transfer->last_data < transfer->stall) return 0;
  transfer->stalled = true;
  return 1;
}

std::size_t on_data(char* data, std::size_t size, std::size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  // Checked before appending, so the body never exceeds the cap, though it may reach it exactly:
  // with a cap of 10 and 8 bytes held, a piece of 2 fits and one of 3 does not. Returning less
  // than the piece's length makes curl stop, and the flag tells http_get why.
  if (transfer->body.size() + length > transfer->cap) {
    transfer->too_large = true;
    return 0;
  }
  transfer->body.append(data, length);
  transfer->last_data = std::chrono::steady_clock::now();
  if (transfer->chunk && *transfer->chunk) {
    // curl leaves -1 when the server gave no length; the callback then gets no total instead of a
    // false one.
    curl_off_t announced = -1;
    curl_easy_getinfo(transfer->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    (*transfer->chunk)(length, announced >= 0 ? std::optional<std::uint64_t>(announced) : std::nullopt);
  }
  return length;
}

struct Answer {
  long status = 0;
  std::string body;
};

// One GET. Network failures read "error sending request for url (...)", which the user's message
// turns into "could not reach"; redirects may only lead to https.
std::expected<Answer, std::string> http_get(const std::string& url, std::chrono::seconds timeout,
                                            std::chrono::seconds stall, std::uint64_t cap, const DownloadChunk* chunk) {
  if (!allowed_address(url))
    return std::unexpected(fmt::format("refusing to fetch {}: updates come over https only", url));
  // Owns the handle, so every return below releases it.
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return std::unexpected(std::string("error sending request: no transfer handle"));
  Transfer transfer{handle.get(), {}, cap, false, chunk, stall};
  curl_easy_setopt(handle.get(), CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle.get(), CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle.get(), CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle.get(), CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_MAXREDIRS, 5L);
  // Keeps curl from using signals for its timeouts, which would disturb a program with several
  // threads.
  curl_easy_setopt(handle.get(), CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(handle.get(), CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout.count()));
  curl_easy_setopt(handle.get(), CURLOPT_TIMEOUT, static_cast<long>(timeout.count()));
  // A server that sends its head and then nothing ends the request after the stall limit, not only at
  // the end of the whole request's (much longer, for a package) allowance. curl's own low-speed check
  // averages over seconds of past data, so a pause after one piece would go unseen.
  curl_easy_setopt(handle.get(), CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(handle.get(), CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(handle.get(), CURLOPT_XFERINFODATA, &transfer);
  curl_easy_setopt(handle.get(), CURLOPT_USERAGENT, "ZOLTMIRVA-updater");
  curl_easy_setopt(handle.get(), CURLOPT_WRITEFUNCTION, &on_data);
  curl_easy_setopt(handle.get(), CURLOPT_WRITEDATA, &transfer);
  const CURLcode code = curl_easy_perform(handle.get());
  // The callbacks' own reasons are looked at before the general error: curl reports their aborts
  // as a write error or a callback abort, which would hide the cap or the stall from the user.
  if (transfer.too_large) return std::unexpected(fmt::format("the answer of {} is larger than {} bytes", url, cap));
  if (code == CURLE_OPERATION_TIMEDOUT || transfer.stalled)
    return std::unexpected(fmt::format("request for url ({}) timed out", url));
  if (code != CURLE_OK) {
    return std::unexpected(fmt::format("error sending request for url ({}): {}", url, curl_easy_strerror(code)));
  }
  // An HTTP error such as 404 still counts as an answer here; the callers judge the status.
  Answer answer;
  curl_easy_getinfo(handle.get(), CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(transfer.body);
  return answer;
}

// Always gives at least one part, and keeps empty ones: "1..2" gives "1", "" and "2". The parts
// are views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const auto end = text.find(separator);
    parts.push_back(text.substr(0, end));
    if (end == std::string_view::npos) return parts;
    text.remove_prefix(end + 1);
  }
}

// The pre-release parts point into the parsed text, so a Version must not outlive it.
struct Version {
  std::vector<std::uint64_t> core;
  std::vector<std::string_view> pre;
};

std::optional<std::uint64_t> number(std::string_view text) {
  // Eighteen digits always fit into 64 bits, so the loop below cannot overflow.
  if (text.empty() || text.size() > 18) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // The build part goes before the dash is looked for, so a dash inside it is not taken for a
  // pre-release. "v1.4.0-beta.2+b-7" gives the core 1, 4, 0 and the pre-release parts "beta" and
  // "2".
  text = text.substr(0, text.find('+'));
  Version version;
  const auto dash = text.find('-');
  for (auto part : split(text.substr(0, dash), '.')) {
    auto value = number(part);
    if (!value) return std::nullopt;
    version.core.push_back(*value);
  }
  if (version.core.size() != 3) return std::nullopt;
  if (dash != std::string_view::npos) version.pre = split(text.substr(dash + 1), '.');
  return version;
}

// Pre-release order: numbers below words, numbers by value, words by bytes; a longer list wins a tie.
int compare_pre(const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  // No pre-release part means a finished release, which ranks above its own previews: 1.2.0 is
  // newer than 1.2.0-rc.1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
    // Numeric parts compare by value, so rc.10 comes after rc.2, although it would sort before it
    // as text.
    const auto na = number(a[i]), nb = number(b[i]);
    if (na && nb) {
      if (*na != *nb) return *na < *nb ? -1 : 1;
    } else if (na || nb) {
      return na ? -1 : 1;
    } else if (a[i] != b[i]) {
      return a[i] < b[i] ? -1 : 1;
    }
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

}  // namespace

bool is_newer_version(std::string_view candidate, std::string_view current) {
  const auto a = parse_version(candidate), b = parse_version(current);
  // A version that cannot be read on either side counts as not newer, so it never leads to an
  // update.
  if (!a || !b) return false;
  // Both cores have exactly three numbers, so comparing the vectors goes major, minor, patch.
  if (a->core != b->core) return a->core > b->core;
  return compare_pre(a->pre, b->pre) > 0;
}

std::string update_platform_key() {
  struct utsname name{};
  ::uname(&name);
  // The manifest's "platforms" object is searched for exactly this text, for example
  // "linux-x86_64".
  return std::string("linux-") + name.machine;
}

std::expected<SelfUpdater, std::string> SelfUpdater::build(UpdaterSettings settings) {
  if (settings.endpoint.empty()) return std::unexpected(std::string("no update endpoint is configured"));
  if (!allowed_address(settings.endpoint)) {
    return std::unexpected(fmt::format("the update endpoint {} is not an https address", settings.endpoint));
  }
  auto key = parse_minisign_public_key(settings.public_key);
  if (!key) return std::unexpected(key.error());
  SelfUpdater updater;
  updater.settings_ = std::move(settings);
  updater.key_ = *key;
  return updater;
}

std::expected<std::optional<ReleaseDescriptor>, std::string> SelfUpdater::check() const {
  auto answer = http_get(settings_.endpoint, settings_.timeout, settings_.timeout, kManifestCap, nullptr);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status == 404) return std::unexpected(fmt::format("release not found at {}", settings_.endpoint));
  if (answer->status != 200) {
    return std::unexpected(
        fmt::format("could not fetch a valid release JSON from {} (HTTP {})", settings_.endpoint, answer->status));
  }
  // Parsing without exceptions yields a discarded value for broken JSON, which the is_object test
  // below turns away.
  const Json manifest = Json::parse(answer->body, nullptr, false);
  const auto text_of = [&](const Json& object, const char* key) -> std::string {
    const auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
  };
  if (!manifest.is_object() || !parse_version(text_of(manifest, "version"))) {
    return std::unexpected(fmt::format("could not fetch a valid release JSON from {}", settings_.endpoint));
  }
  ReleaseDescriptor release;
  release.version = text_of(manifest, "version");
  // verify compares this text with the signed version character by character, so the prefix has to
  // go here.
  if (release.version.starts_with('v')) release.version.erase(0, 1);
  release.notes = text_of(manifest, "notes");
  // Decided before the platforms are read, so a program that is up to date gets no error when the
  // release lacks a package for its machine.
  if (!is_newer_version(release.version, settings_.current_version)) return std::nullopt;
  const auto platforms = manifest.find("platforms");
  const std::string key = update_platform_key();
  if (platforms == manifest.end() || !platforms->is_object() || !platforms->contains(key) ||
      !(*platforms)[key].is_object()) {
    return std::unexpected(fmt::format("the release {} has no package for {}", release.version, key));
  }
  release.url = text_of((*platforms)[key], "url");
  release.signature = text_of((*platforms)[key], "signature");
  if (release.url.empty() || release.signature.empty()) {
    return std::unexpected(fmt::format("could not fetch a valid release JSON from {}", settings_.endpoint));
  }
  return release;
}

std::expected<std::string, std::string> SelfUpdater::download(const ReleaseDescriptor& release,
                                                              const DownloadChunk& chunk) const {
  // The whole download may take ten times the configured timeout, but a silence is still limited
  // to one: with 30 seconds set, 300 in all and 30 without data.
  auto answer = http_get(release.url, settings_.timeout * 10, settings_.timeout, kPackageCap, &chunk);
  if (!answer) return std::unexpected(answer.error());
  if (answer->status != 200) {
    return std::unexpected(fmt::format("the download of {} failed with HTTP {}", release.url, answer->status));
  }
  if (auto verified = verify(release, answer->body); !verified) return std::unexpected(verified.error());
  // The body is a member of the answer, so without the explicit move the whole package would be
  // copied.
  return std::move(answer->body);
}

std::expected<void, std::string> SelfUpdater::verify(const ReleaseDescriptor& release, std::string_view package) const {
  auto trusted = minisign_verify(key_, release.signature, package);
  if (!trusted) return std::unexpected(trusted.error());
  // The signature proves who made the package, not which release it belongs to. The version in the
  // trusted comment, which minisign signs as well, keeps a genuine older package from passing
  // under a newer number.
  if (settings_.require_signed_version) {
    const std::string signed_version = version_in_trusted_comment(*trusted);
    if (signed_version != release.version) {
      return std::unexpected(fmt::format("the package is signed for version {}, but the release is {}",
                                         signed_version.empty() ? std::string("(none)") : signed_version,
                                         release.version));
    }
  }
  return {};
}

std::string SelfUpdater::install_target() const {
  if (!settings_.install_target.empty()) return settings_.install_target;
  std::vector<char> buffer(4096);
  const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // readlink adds no terminating zero, so the string is built from the returned length.
  if (length <= 0) return {};
  std::string path(buffer.data(), static_cast<std::size_t>(length));
  // Linux appends this ten-character suffix once the running file has been replaced, as after an
  // earlier install in the same run. Without the cut a second install would aim at a name that
  // does not exist.
  if (path.ends_with(" (deleted)")) path.resize(path.size() - 10);
  return path;
}

std::expected<void, std::string> SelfUpdater::install(std::string_view package) const {
  // The literal is in two pieces because E is a hex digit and would otherwise be read as part of
  // the \x7f escape.
  if (!package.starts_with("\x7f"
                           "ELF")) {
    return std::unexpected(std::string("the update package is not a program for this machine"));
  }
  const std::string target = install_target();
  const auto slash = target.rfind('/');
  if (target.empty() || slash == std::string::npos) {
    return std::unexpected(std::string("cannot find the program file to replace"));
  }
  // The new file is written in the target's own directory, since rename replaces a file atomically
  // only within one file system. For "/opt/zolt" the name is "/opt/.zolt.update-" plus random hex
  // digits.
  const std::string temporary =
      target.substr(0, slash + 1) + "." + target.substr(slash + 1) + ".update-" + base::random_hex(6);
  // O_EXCL refuses a name that already exists, so no other file is overwritten.
  base::UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755));
  if (!fd) {
    return std::unexpected(fmt::format("cannot install the update beside {}: {}", target, std::strerror(errno)));
  }
  std::size_t written = 0;
  while (written < package.size()) {
    // write may take only part of the data, so the loop goes on from what was written and repeats
    // a call a signal interrupted.
    const ssize_t n = ::write(fd.get(), package.data() + written, package.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Kept before unlink, which may change errno.
      const int error = errno;
      ::unlink(temporary.c_str());
      return std::unexpected(fmt::format("cannot write the update: {}", std::strerror(error)));
    }
    written += static_cast<std::size_t>(n);
  }
  // The order matters: fchmod sets the mode regardless of the umask, fsync puts the content on
  // disk, and only then does rename give it the program's name. A failure at any step leaves the
  // old program in place. The running process keeps its old file, so the new one takes effect at
  // the next start.
  if (::fchmod(fd.get(), 0755) != 0 || ::fsync(fd.get()) != 0 || ::rename(temporary.c_str(), target.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    return std::unexpected(fmt::format("cannot install the update as {}: {}", target, std::strerror(error)));
  }
  return {};
}

}  // namespace zolt::platform
