/*
 * Gathers what is shown of the GitHub repository behind a folder. The git remote gives owner and
 * name, the stored token is used for three requests made one after another, and the readers cut
 * each answer down to a few fields. A folder without a GitHub remote gives a null Json, not an
 * error. A missing token or failed pull requests fail the whole call, while failed issues or runs
 * only leave their own list empty.
 */
#include "github/overview.h"

#include "git/queries.h"
#include "github/hosts.h"
#include "github/remote.h"
#include "github/rest_client.h"
#include "github/token.h"

namespace zolt::github {

namespace {

// Null means the key is absent. A member whose value is JSON null still gives a pointer, so
// callers test the type as well.
const Json* member(const Json& object, const char* key) {
  const auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

std::string text_or(const Json* value, std::string fallback) {
  return value && value->is_string() ? value->get<std::string>() : std::move(fallback);
}

// The items of a list answer, each read by `read`; any other answer gives none.
template <typename Read>
Json read_items(const Json& answer, Read read, bool drop_pull_requests) {
  Json items = Json::array();
  if (!answer.is_array()) return items;
  for (const auto& element : answer) {
    // GitHub's issue list also holds pull requests, marked by this key. They are dropped after the
    // page was cut, so a page of 30 with 12 pull requests shows 18 issues.
    if (drop_pull_requests && element.is_object() && element.contains("pull_request")) continue;
    // An element the reader refuses is left out, and the rest of the list is kept.
    if (auto item = read(element)) items.push_back(std::move(*item));
  }
  return items;
}

}  // namespace

std::optional<Json> pull_summary_read(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const Json* number = member(element, "number");
  const Json* title = member(element, "title");
  const Json* url = member(element, "html_url");
  // A negative number is refused here because reading it as unsigned below would turn it into a
  // huge one.
  const bool whole =
      number && (number->is_number_unsigned() || (number->is_number_integer() && number->get<std::int64_t>() >= 0));
  // Number, title and link are required; a missing author becomes an empty text and a missing
  // draft mark false.
  if (!whole || !title || !title->is_string() || !url || !url->is_string()) {
    return std::nullopt;
  }
  const Json* user = member(element, "user");
  const Json* draft = member(element, "draft");
  Json item = Json::object();
  item["number"] = number->get<std::uint64_t>();
  item["title"] = *title;
  item["url"] = *url;
  item["author"] = user && user->is_object() ? text_or(member(*user, "login"), "") : std::string();
  item["draft"] = draft && draft->is_boolean() && draft->get<bool>();
  return item;
}

std::optional<Json> check_run_read(const Json& element) {
  if (!element.is_object()) return std::nullopt;
  const Json* name = member(element, "name");
  const Json* url = member(element, "html_url");
  if (!name || !name->is_string() || !url || !url->is_string()) return std::nullopt;
  const Json* conclusion = member(element, "conclusion");
  Json check = Json::object();
  check["name"] = *name;
  check["branch"] = text_or(member(element, "head_branch"), "");
  // A run that has not finished has a null conclusion, so its status is shown instead:
  // "in_progress" while it runs, "success" once it has ended well.
  check["state"] = conclusion && conclusion->is_string() ? conclusion->get<std::string>()
                                                         : text_or(member(element, "status"), "unknown");
  check["url"] = *url;
  return check;
}

Result<Json> github_overview_of(const std::string& folder) {
  const auto remote_url = TRY(git::git_remote_url(folder));
  if (!remote_url) return Json();
  const auto name = parse_github_remote(*remote_url, github_web_host());
  if (!name) return Json();
  // Looked up only after the remote proved to be GitHub's, so other folders get the null answer
  // even when no account is connected.
  const auto token = read_github_token();
  if (!token) return std::unexpected(AppError::invalid_input("GitHub is not connected"));
  const std::string base = "/repos/" + name->owner + "/" + name->repo;

  const GithubReply pulls = github_get(base + "/pulls?state=open&per_page=30", *token);
  if (!pulls) return std::unexpected(AppError::invalid_input(pulls.error()));
  const GithubReply issues = github_get(base + "/issues?state=open&per_page=30", *token);
  const GithubReply runs = github_get(base + "/actions/runs?per_page=5", *token);

  Json checks = Json::array();
  if (runs && runs->is_object()) {
    // The runs come wrapped in an object, unlike pulls and issues, whose answers are the lists
    // themselves.
    if (const Json* list = member(*runs, "workflow_runs"); list && list->is_array()) {
      checks = read_items(*list, &check_run_read, false);
    }
  }
  Json overview = Json::object();
  overview["owner"] = name->owner;
  overview["repo"] = name->repo;
  overview["url"] = github_web_address() + "/" + name->owner + "/" + name->repo;
  overview["pulls"] = read_items(*pulls, &pull_summary_read, false);
  overview["issues"] = issues ? read_items(*issues, &pull_summary_read, true) : Json::array();
  overview["checks"] = std::move(checks);
  return overview;
}

}  // namespace zolt::github
