/*
 * Follows each download of a WebKit context from start to end and reports its outcome as one
 * event. The three handlers of a download share one DownloadState: the destination step claims a
 * name and stores it there, the failure step stores the error and clears the empty placeholder,
 * and the finish step reads the error and emits. WebKit sends "finished" after "failed" as well,
 * so only the finish step reports.
 */
#include "browser/downloads_watch.h"

#include <memory>
#include <optional>

#include "base/unicode.h"
#include "browser/downloads_names.h"
#include "platform/events.h"

namespace zolt::browser {

namespace {

// Shared by one download's handlers.
struct DownloadState {
  std::string folder;
  std::optional<std::string> error;
  // Set when the download was stopped here (no free name): WebKit's own "cancelled" then says less.
  bool refused = false;
  std::string claimed;
};

// Runs when a handler's closure goes away and drops that handler's share; the state itself goes
// with the last share.
void delete_state(gpointer data, GClosure*) {
  delete static_cast<std::shared_ptr<DownloadState>*>(data);
}

DownloadState& state_of(gpointer data) {
  return **static_cast<std::shared_ptr<DownloadState>*>(data);
}

// Stops before the first byte that starts no valid UTF-8 sequence, so "ab\xFFcd" gives "ab". Null
// gives an empty string.
std::string valid_prefix(const char* text) {
  const std::string value = text ? text : "";
  std::size_t pos = 0;
  while (pos < value.size()) {
    const std::size_t step = base::utf8_sequence_length(value, pos);
    if (step == 0) break;
    pos += step;
  }
  return value.substr(0, pos);
}

gboolean on_decide_destination(WebKitDownload* download, const gchar* suggested, gpointer data) {
  DownloadState& state = state_of(data);
  const auto claimed = claim_download_path(state.folder, download_base_name(suggested ? suggested : ""));
  if (!claimed) {
    state.error = app_error_message(claimed.error());
    // Must be set before the cancel, which makes WebKit report a failure of its own: on_failed
    // then keeps the message stored above.
    state.refused = true;
    webkit_download_cancel(download);
    return TRUE;
  }
  state.claimed = *claimed;
  // The name was claimed by creating it empty; WebKit may replace that placeholder and nothing else.
  webkit_download_set_allow_overwrite(download, TRUE);
  webkit_download_set_destination(download, claimed->c_str());
  return TRUE;
}

void on_failed(WebKitDownload*, GError* error, gpointer data) {
  DownloadState& state = state_of(data);
  if (!state.refused) state.error = valid_prefix(error ? error->message : nullptr);
  if (!state.claimed.empty()) release_empty_download(state.claimed);
}

void on_finished(WebKitDownload* download, gpointer data) {
  DownloadState& state = state_of(data);
  const char* destination = webkit_download_get_destination(download);
  Json payload = Json::object();
  // Without a destination the path is empty, and without an error the error is null.
  payload["path"] = destination ? destination : "";
  payload["error"] = state.error ? Json(*state.error) : Json();
  state.error.reset();
  platform::emit_event("browser-download", payload);
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer data) {
  const auto* folder = static_cast<std::string*>(data);
  auto state = std::make_shared<DownloadState>();
  state->folder = *folder;
  const auto connect = [&](const char* signal, GCallback callback) {
    // Each handler owns a separate heap copy of the shared pointer, so delete_state can free one
    // without touching the others.
    g_signal_connect_data(download, signal, callback, new std::shared_ptr<DownloadState>(state), delete_state,
                          GConnectFlags(0));
  };
  connect("decide-destination", G_CALLBACK(on_decide_destination));
  connect("failed", G_CALLBACK(on_failed));
  connect("finished", G_CALLBACK(on_finished));
}

void delete_folder(gpointer data, GClosure*) {
  delete static_cast<std::string*>(data);
}

}  // namespace

void watch_downloads(WebKitWebContext* context, const std::string& folder) {
  // The handler owns a copy of the folder, so the caller's string may go after this call.
  g_signal_connect_data(context, "download-started", G_CALLBACK(on_download_started), new std::string(folder),
                        delete_folder, GConnectFlags(0));
}

}  // namespace zolt::browser
