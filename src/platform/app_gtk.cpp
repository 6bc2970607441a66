// The GTK and WebKitGTK side of the application: loop, main window, schemes, bridge and plugins.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cmath>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "base/startup_trace.h"
#include "base/thread.h"
#include "base/trace_file.h"
#include "base/uuid.h"
#include "platform/application.h"
#include "platform/bridge_request.h"
#include "platform/detail/gtk_main_window.h"
#include "platform/dialogs.h"
#include "platform/frame_navigation.h"
#include "platform/events.h"
#include "platform/main_thread.h"
#include "platform/page_queue.h"
#include "platform/plugin_ops.h"

namespace zolt::platform {

namespace {

using window_ops::Pointer;

// The state shared by the loop, the window's signals and the bridge. window, view_box and view are
// set together by create_main_window and cleared together by on_destroy, so code that can run
// before or after the window's life tests them for null.
struct Framework {
  FrameworkHooks hooks;
  StateStore states;
  std::string invoke_key;
  std::shared_ptr<PageQueue> queue;
  GtkWidget* window = nullptr;
  GtkWidget* view_box = nullptr;
  WebKitWebView* view = nullptr;
  WebKitWebContext* context = nullptr;
  std::string label = "main";
  Pointer last_press;
  int exit_code = 0;
  // The arguments the program started with, and the program file a restart starts in their place.
  std::vector<std::string> arguments;
  // Empty for an ordinary exit. restart_application fills it, and run_application looks at it once
  // the exit steps are done.
  std::string restart_program;
};

// Null until run_application makes it, after gtk_init. Functions that post to the main thread read
// it there, where the window's signals change it too.
Framework* g_framework = nullptr;

// Owns one scheme request until it is finished, exactly once.
struct PendingRequest {
  // Takes a reference of its own, because a command may answer long after the scheme callback has
  // returned.
  explicit PendingRequest(WebKitURISchemeRequest* r) : request(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
  ~PendingRequest() { g_object_unref(request); }
  PendingRequest(const PendingRequest&) = delete;
  PendingRequest& operator=(const PendingRequest&) = delete;
  WebKitURISchemeRequest* request;
  // Set by whichever finish comes first; a later answer to the same request then does nothing.
  bool finished = false;
  // The command's name, for the start-up trace of when each answer left.
  std::string traced_command;
};

void finish_request(PendingRequest& pending, int status, const Headers& headers, const std::string& body) {
  if (pending.finished) return;
  pending.finished = true;
  // g_bytes_new copies the body, so the caller's string may go while WebKit is still reading the
  // stream.
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  webkit_uri_scheme_response_set_status(response, static_cast<guint>(status), nullptr);
  SoupMessageHeaders* soup_headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  for (const auto& [name, value] : headers) {
    soup_message_headers_append(soup_headers, name.c_str(), value.c_str());
    // The response holds its content type apart from the headers, so it is set in both places. The
    // comparison ignores case, so "content-type" is found too.
    if (g_ascii_strcasecmp(name.c_str(), "Content-Type") == 0) {
      webkit_uri_scheme_response_set_content_type(response, value.c_str());
    }
  }
  // The response takes over soup_headers here, which is why only the response, the stream and the
  // bytes are released below.
  webkit_uri_scheme_response_set_http_headers(response, soup_headers);
  webkit_uri_scheme_request_finish_with_response(pending.request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

// Ends the request as a load error, without status, headers or body, whereas a refusal sent
// through answer still carries a JSON value the page can read.
void finish_failed(PendingRequest& pending, const char* message) {
  if (pending.finished) return;
  pending.finished = true;
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, message);
  webkit_uri_scheme_request_finish_error(pending.request, error);
  g_error_free(error);
}

// The page and the ipc endpoint have different schemes and so different origins; without the
// allow-origin header the page's script could not read the answers.
const Headers& answer_headers() {
  static const Headers headers = {{"Access-Control-Allow-Origin", std::string(kPageOrigin)},
                                  {"Content-Type", "application/json"}};
  return headers;
}

// With ZOLT_BRIDGE_TRACE naming a file, each batch handed to the page and each one it has run add a
// line, and so do each call of the page and its answer, so a bench can tell how long deliveries and
// answers wait for a busy page.
const base::TraceFile& delivery_trace() {
  static const base::TraceFile file("ZOLT_BRIDGE_TRACE");
  return file;
}

// A key as the window has it, before the web view passes it on: the X server's time of the key and
// the monotonic clock now (both in milliseconds), and the key. A bench sets these beside the page's
// own time of the key to tell a key that waited for the window from one that waited for the page.
gboolean trace_key_press(GtkWidget*, GdkEventKey* event, gpointer) {
  // g_get_monotonic_time counts microseconds, so 5250700 is written as 5250; event->time is in
  // milliseconds already.
  delivery_trace().line("window", "key",
                        fmt::format("{} {} {}", event->time, g_get_monotonic_time() / 1000, event->keyval));
  // FALSE lets the key go on to the web view.
  return FALSE;
}

// The start-up benchmark watches standard error for the moment the page's first call is answered.
void report_first_answer() {
  // Only answers sent through answer_with count: assets and fetched channel messages go straight
  // to finish_request. The flag is set even when the variable is absent, so the environment is
  // looked at once.
  static bool reported = false;
  if (reported) return;
  reported = true;
  if (std::getenv("ZOLT_REPORT_FIRST_CALL")) std::fprintf(stderr, "zolt-first-call-answered\n");
}

// Hands the answer to WebKit first and traces afterwards, so the traced moment includes building
// the response. traced_command is empty unless a trace was on when the call arrived.
void answer_with(PendingRequest& pending, const BridgeAnswer& out) {
  finish_request(pending, out.status, answer_headers(), out.body);
  if (base::startup_trace_on() && !pending.traced_command.empty()) {
    base::trace_startup_step(fmt::format("answered {}", pending.traced_command));
  }
  if (!pending.traced_command.empty()) delivery_trace().line("page", "answered", pending.traced_command);
  report_first_answer();
}

void answer(PendingRequest& pending, bool ok, const Json& value) { answer_with(pending, bridge_answer(ok, value)); }

std::string view_url(WebKitWebView* view) {
  const char* uri = view ? webkit_web_view_get_uri(view) : nullptr;
  return uri ? uri : "";
}

std::string origin_of(const std::string& url) {
  if (is_local_page(url)) return std::string(kPageOrigin);
  const auto scheme_end = url.find("://");
  if (scheme_end == std::string::npos) return "null";
  const auto host_end = url.find('/', scheme_end + 3);
  return url.substr(0, host_end);
}

// The main view as the command path sees it.
class MainViewHandle : public WebViewHandle {
 public:
  explicit MainViewHandle(bool main) : m_main(main) {}
  bool is_main_view() const override { return m_main; }
  // Can be called off the main thread: the address is read on the main thread, where the view
  // lives, with a wait of at most five seconds. The outer result tells whether the call was made
  // and the inner one whether there was a view; both failures give the same error.
  std::expected<std::string, std::string> current_url() override {
    auto url = main_thread_call(
        []() -> std::optional<std::string> {
          if (!g_framework || !g_framework->view) return std::nullopt;
          return view_url(g_framework->view);
        },
        std::chrono::seconds(5));
    if (!url || !*url) return std::unexpected(std::string("the main view is gone"));
    return **url;
  }

 private:
  bool m_main;
};

// Answers before it returns, so the request can live on the stack. The hook runs on the main
// thread, so the loop stands still for as long as serving the asset takes.
void on_asset_request(WebKitURISchemeRequest* request, gpointer) {
  PendingRequest pending(request);
  WebKitWebView* view = webkit_uri_scheme_request_get_web_view(request);
  const std::string origin = origin_of(view_url(view));
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const double began = base::startup_trace_on() ? base::ms_since_process_start() : 0;
  const auto response = g_framework->hooks.serve_asset(uri ? uri : "", origin);
  finish_request(pending, response.status, response.headers, response.body);
  if (base::startup_trace_on()) {
    base::trace_startup_step(fmt::format("asset {} {} bytes in {:.1f} ms", uri ? uri : "", response.body.size(),
                                         base::ms_since_process_start() - began));
  }
}

Headers read_headers(WebKitURISchemeRequest* request) {
  Headers headers;
  SoupMessageHeaders* soup_headers = webkit_uri_scheme_request_get_http_headers(request);
  if (!soup_headers) return headers;
  // libsoup takes a plain C callback, so the lambda captures nothing and the list travels through
  // the data pointer. A header sent twice gives two entries.
  soup_message_headers_foreach(
      soup_headers,
      [](const char* name, const char* value, gpointer data) {
        static_cast<Headers*>(data)->emplace_back(name, value);
      },
      &headers);
  return headers;
}

// Reads the whole body in pieces of up to 64 KiB, blocking the main thread while it does. A
// request without a body gives an empty string.
std::string read_body(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream) return body;
  char buffer[65536];
  while (true) {
    const gssize n = g_input_stream_read(stream, buffer, sizeof buffer, nullptr, nullptr);
    // Zero is the end of the stream and a negative count is an error; either ends the loop with
    // what was read so far.
    if (n <= 0) break;
    body.append(buffer, static_cast<std::size_t>(n));
  }
  g_object_unref(stream);
  return body;
}


// Runs one batch in the page; `ran` follows once the page has run it (or could not), so the queue
// hands over the next only when the page has caught up with this one.
void deliver_batch(const std::string& batch, std::function<void()> ran) {
  // With no view nothing will ever run the batch, so it is reported as run at once; otherwise the
  // queue would wait for it forever.
  if (!g_framework || !g_framework->view) {
    ran();
    return;
  }
  // The batch is pasted in as a JavaScript expression. The test in front makes the script do
  // nothing, instead of throwing, in a page that has no bridge object.
  const std::string script = "window.__ZOLT_INTERNALS__&&window.__ZOLT_INTERNALS__.deliver(" + batch + ")";
  if (delivery_trace().on()) {
    // Its size and first bytes tell one batch from another.
    std::string what = fmt::format("{}B {}", batch.size(), std::string_view(batch).substr(0, 64));
    delivery_trace().line("page", "delivered", what);
    // Wraps the caller's function so that the "ran" line is written just before the queue is told;
    // the same text in both lines lets them be paired.
    ran = [ran = std::move(ran), what = std::move(what)] {
      delivery_trace().line("page", "ran", what);
      ran();
    };
  }
  // The C callback takes a single pointer, so the function goes on the heap; the unique_ptr in the
  // callback takes it back and frees it after the call.
  auto* boxed = new std::function<void()>(std::move(ran));
  webkit_web_view_evaluate_javascript(
      g_framework->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
        GError* error = nullptr;
        // A script that failed gives no value but an error to free. In both cases done runs
        // afterwards, since the queue hands over its next batch only then.
        if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error)) {
          g_object_unref(value);
        }
        if (error) g_error_free(error);
        (*done)();
      },
      boxed);
}

// Answers the bridge's own commands directly on the main thread, without the access hook or a
// responder. on_ipc_request lets only the main view with a local page come this far.
void handle_bridge_call(const std::string& command, const Json& args, const std::shared_ptr<PendingRequest>& pending) {
  if (command == "plugin:__bridge|ready") {
    g_framework->queue->page_ready();
    answer(*pending, true, Json());
    return;
  }
  if (command == "plugin:__bridge|close") {
    // A missing, negative or non-numeric id closes nothing, yet the call still succeeds.
    if (args.is_object() && args.contains("id") && args["id"].is_number_unsigned()) {
      g_framework->queue->close_channel(args["id"].get<std::uint64_t>());
    }
    answer(*pending, true, Json());
    return;
  }
  if (command == "plugin:__bridge|fetch") {
    const auto id = args.is_object() && args.contains("id") && args["id"].is_number_unsigned()
                        ? args["id"].get<std::uint64_t>()
                        : 0;
    // An id that was not usable arrives here as 0 and is looked up like any other; when nothing is
    // found the page gets an error instead of an empty message.
    auto text = g_framework->queue->take_stored(id);
    if (!text) {
      answer(*pending, false, Json("channel message not found"));
      return;
    }
    // The stored text is sent as it is, with the JSON headers, and is not wrapped by
    // bridge_answer.
    finish_request(*pending, 200, answer_headers(), *text);
    return;
  }
  answer(*pending, false, Json(fmt::format("Command {} not found", command)));
}

// Takes one call of the page from request to answer. In order: invoke key, command name, the
// bridge's own commands, the access hook, the body's own error, plugin operations and last the
// command handler. The request is shared, because the responder given to the last two may answer
// after this function has returned.
void on_ipc_request(WebKitURISchemeRequest* request, gpointer) {
  auto pending = std::make_shared<PendingRequest>(request);
  Headers headers = read_headers(request);
  // The bootstrap script hands the key to the program's own pages in the top frame, and each call
  // must bring it back. A call without it fails as a load error before its command or body is
  // looked at.
  const auto key = find_header(headers, kInvokeKeyHeader);
  if (!key || *key != g_framework->invoke_key) {
    std::fprintf(stderr, "zoltmirva: dropped a bridge call with a wrong invoke key\n");
    finish_failed(*pending, "refused");
    return;
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const auto command = command_from_ipc_url(uri ? uri : "");
  if (!command) {
    answer(*pending, false, Json("Command  not found"));
    return;
  }
  if (base::startup_trace_on() || delivery_trace().on()) pending->traced_command = *command;
  if (base::startup_trace_on()) base::trace_startup_step(fmt::format("call {}", *command));
  delivery_trace().line("page", "call", *command);
  WebKitWebView* caller = webkit_uri_scheme_request_get_web_view(request);
  // The null test matters once the window is destroyed: view is null then, and a request without a
  // view would otherwise compare equal to it.
  const bool main_view = caller && caller == g_framework->view;
  // A caller other than the main view gets empty labels, so the access hook can tell it apart.
  CallerInfo info{is_local_page(view_url(caller)), view_url(caller), main_view ? g_framework->label : "",
                  main_view ? g_framework->label : ""};
  const char* content_type = find_header(headers, "Content-Type").value_or("application/json").data();
  auto payload = payload_from_body(content_type ? content_type : "", read_body(request));
  if (command->starts_with("plugin:__bridge|")) {
    if (!info.local || !main_view) {
      answer(*pending, false, Json(fmt::format("Command {} not allowed by ACL", *command)));
      return;
    }
    // A body that could not be parsed, or is not JSON, becomes a null value here, which
    // handle_bridge_call treats like missing arguments.
    handle_bridge_call(*command, payload && std::holds_alternative<Json>(*payload) ? std::get<Json>(*payload) : Json(),
                       pending);
    return;
  }
  if (auto refusal = g_framework->hooks.access_check(*command, info)) {
    answer(*pending, false, Json(*refusal));
    return;
  }
  // Reported only after the access hook has agreed, so a caller that may not use the command gets
  // the refusal and not the parse error.
  if (!payload) {
    answer(*pending, false, Json(payload.error()));
    return;
  }
  // The answer is written out (and its value let go) on the thread that made it: a listing of
  // 100,000 entries takes tens of milliseconds to write, which the main thread would spend not
  // serving the page.
  Responder responder(
      [pending](bool ok, Json value) {
        BridgeAnswer out = bridge_answer(ok, value);
        value = Json();
        // Only the finished text crosses to the main thread, where the WebKit request has to be
        // completed. The captured pointer keeps the request alive until then.
        post_to_main_thread([pending, out = std::move(out)] { answer_with(*pending, out); });
      },
      [pending](base::JsonText text) {
        // Text that is already JSON skips bridge_answer and goes out with status 200, so this path
        // serves successful answers only.
        post_to_main_thread([pending, out = BridgeAnswer{200, std::move(text.text)}] { answer_with(*pending, out); });
      });
  if (command->starts_with("plugin:")) {
    // A body that is not JSON gives the operation an empty object, so it finds its arguments
    // missing instead of failing on the variant.
    const Json args = std::holds_alternative<Json>(*payload) ? std::get<Json>(*payload) : Json::object();
    run_plugin_operation(*command, args, responder);
    return;
  }
  // The payload and the headers are moved away here and must not be used below. The command and
  // the responder are copied, because the refusal after the handler still needs them.
  Invoke invoke{InvokeMessage{std::make_shared<MainViewHandle>(main_view), *command, std::move(*payload),
                              std::move(headers), g_framework->queue->sink_for_current_page()},
                responder};
  // False means that no command has this name; the page gets an error then, since nobody else
  // would answer the request.
  if (!g_framework->hooks.invoke_handler(std::move(invoke))) {
    responder.reject(Json(fmt::format("Command {} not found", *command)));
  }
}

// TRUE tells WebKit that the decision has been made here; FALSE leaves it to WebKit's default,
// which lets the load go on.
gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // A link or script that asks for a new window gets none, whatever its address.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string url = uri ? uri : "";
  // The main view shows only the program's own pages; frames may show loopback pages (the policy's
  // frame-src keeps the main view's own frames to the loopback servers, a webview page's frames show
  // the local servers it names), and a main-frame move there is undone when it commits.
  const bool loopback_frame = is_loopback_frame_url(url);
  // Frames pass through this check as well as the main frame, which is why blank and srcdoc
  // documents are let through.
  if (is_local_page(url) || loopback_frame || url == "about:blank" || url.starts_with("about:srcdoc")) return FALSE;
  std::fprintf(stderr, "zoltmirva: refused navigation of the main view to %s\n", url.c_str());
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  base::trace_startup_step(fmt::format("page load event {}", static_cast<int>(event)));
  if (event == WEBKIT_LOAD_STARTED) {
    // Done when a load starts, before the new page can report itself ready. The close handler
    // belonged to the old page; if it were kept, on_delete would leave the closing of the window
    // to a page that is gone.
    g_framework->queue->page_started();
    forget_page_close_handler();
  }
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const std::string url = view_url(view);
  // Reached when the main frame itself moved to a loopback page that on_decide_policy let through
  // for the sake of frames. The address is checked at the commit, when redirects have been
  // followed.
  if (!is_local_page(url) && url != "about:blank") {
    std::fprintf(stderr, "zoltmirva: the main view left the program's pages; going back\n");
    webkit_web_view_load_uri(view, "zolt://localhost/index.html");
  }
}

// A null view makes WebKit open nothing for window.open.
GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

// Remembers the latest press, because GTK asks for its button, root position and time when a
// window move or resize is begun, and by then the event itself is gone. FALSE lets the page have
// the press too.
gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer) {
  g_framework->last_press = {event->button, static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                             event->time};
  return FALSE;
}

void emit_window_event(WindowEventKind kind) {
  if (g_framework->hooks.on_window_event) g_framework->hooks.on_window_event(g_framework->label, kind);
}

// GTK has one event for both changes, so a move alone also reports a resize and the other way
// round; listeners have to compare the values themselves.
gboolean on_configure(GtkWidget*, GdkEventConfigure*, gpointer) {
  emit_window_event(WindowEventKind::Moved);
  emit_window_event(WindowEventKind::Resized);
  return FALSE;
}

gboolean on_delete(GtkWidget*, GdkEvent*, gpointer) {
  emit_window_event(WindowEventKind::CloseRequested);
  // FALSE lets GTK destroy the window, which leads to on_destroy and the end of the loop. When the
  // page handles closing, it is sent an event instead and TRUE keeps the window open until
  // something else closes it.
  if (!page_handles_close()) return FALSE;
  emit_event(kCloseRequestedEvent, Json());
  return TRUE;
}

gboolean on_focus(GtkWidget*, GdkEvent*, gpointer) {
  emit_window_event(WindowEventKind::Focused);
  return FALSE;
}

// The pointers are cleared before the event goes out, so a listener that asks for the window finds
// none. Quitting the loop then lets run_application go on to its exit steps.
void on_destroy(GtkWidget*, gpointer) {
  g_framework->view = nullptr;
  g_framework->view_box = nullptr;
  g_framework->window = nullptr;
  emit_window_event(WindowEventKind::Destroyed);
  gtk_main_quit();
}

// Gives the automation session the existing main view instead of a new one. WebKit accepts only a
// view that was created as controlled by automation, which create_main_window sets from the same
// hook.
WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer) { return g_framework->view; }

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, g_framework->hooks.app_name.c_str());
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_view), nullptr);
}

// Builds the script that puts the bridge object into the page. Batches that come before the page
// has set a handler wait in p: after deliver(A) and deliver(B), setHandler(f) calls f(A) and f(B),
// and later batches go straight to f. The doubled braces are fmt's way to write single ones. The
// key stands unescaped between quotes, which works because it is made of hex digits.
std::string bootstrap_script(const std::string& key) {
  return fmt::format(
      "(function(){{var p=[],h=null;Object.defineProperty(window,'__ZOLT_INTERNALS__',{{value:Object.freeze({{"
      "invokeKey:'{}',ipc:'ipc://localhost/',deliver:function(b){{if(h){{h(b)}}else{{p.push(b)}}}},"
      "setHandler:function(f){{h=f;var q=p;p=[];q.forEach(f)}}}})}})}})();",
      key);
}

// Runs as an idle callback, so the loop is already turning when the Ready event and the setup hook
// run. A failed setup ends the program at once, without the Exit event; a missing hook counts as
// success.
gboolean run_setup(gpointer) {
  if (g_framework->hooks.on_run_event) g_framework->hooks.on_run_event(RunEventKind::Ready);
  auto result = g_framework->hooks.setup ? g_framework->hooks.setup() : Result<void>{};
  if (!result) {
    std::fprintf(stderr, "Failed to setup app: %s\n", app_error_message(result.error()).c_str());
    std::exit(1);
  }
  return G_SOURCE_REMOVE;
}

// A request to end (the session logging out, a terminal's Ctrl+C) closes the window, so the program
// leaves through its ordinary exit steps instead of dying with its children and files left behind.
gboolean on_end_signal(gpointer) {
  // Destroying the window reaches gtk_main_quit through on_destroy; without a window nothing would
  // call it, so the loop is ended directly.
  if (g_framework->window) {
    gtk_widget_destroy(g_framework->window);
  } else {
    gtk_main_quit();
  }
  // The signal source stays installed, so a second signal during the exit does not fall back to
  // killing the program.
  return G_SOURCE_CONTINUE;
}

// The exit steps have run; the new program takes this process's place with the same arguments.
void exec_restart() {
  // The pointers lead into the stored arguments, which must stay unchanged until execv; the list
  // ends with a null pointer, as execv requires.
  std::vector<char*> argv;
  for (auto& argument : g_framework->arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  ::execv(g_framework->restart_program.c_str(), argv.data());
  // execv returns only when it failed; run_application then goes on to its ordinary exit.
  std::fprintf(stderr, "the restart after the update failed: %s\n", std::strerror(errno));
}

}  // namespace

// The framework must already exist, since the pointer is not tested here.
StateStore& app_states() { return g_framework->states; }

// Runs the program from GTK's start to its end and does not return: it finishes in std::exit or,
// for a restart, in the new program. It has to be called on the thread that is to be the main one,
// which it marks first.
void run_application(FrameworkHooks hooks, int argc, char** argv) {
  mark_main_thread();
  // The main loop takes every terminal's output and every answer to the page, a little at a time:
  // woken beside a busy thread (a flooding terminal's, another program's) it would otherwise wait for
  // that thread's whole turn, a few milliseconds on every echo.
  base::request_short_turns();
  // Copied before gtk_init, which removes the options it understands from argc and argv; a restart
  // must pass them on again.
  std::vector<std::string> arguments(argv, argv + argc);
  base::trace_startup_step("gtk init");
  gtk_init(&argc, &argv);
  base::trace_startup_step("gtk ready");
  g_framework = new Framework();
  g_framework->arguments = std::move(arguments);
  g_framework->hooks = std::move(hooks);
  // Made anew for each run, and before any window exists, because create_main_window writes it
  // into the bootstrap script.
  g_framework->invoke_key = base::random_hex(16);
  set_app_identity({g_framework->hooks.app_name, g_framework->hooks.app_version, g_framework->hooks.app_identifier});
  g_framework->queue = std::make_shared<PageQueue>(post_to_main_thread_after, deliver_batch);
  set_event_emitter([](std::string_view name, const Json& payload) {
    if (g_framework) g_framework->queue->push_event(name, payload);
  });
  // GLib calls on_end_signal from the main loop and not inside the signal handler, so it may
  // destroy widgets.
  for (const int signal_number : {SIGTERM, SIGINT, SIGHUP}) g_unix_signal_add(signal_number, on_end_signal, nullptr);
  g_idle_add(run_setup, nullptr);
  gtk_main();
  if (g_framework->hooks.on_run_event) g_framework->hooks.on_run_event(RunEventKind::Exit);
  // execv discards whatever is still buffered in this process, so all output streams are flushed
  // before it.
  std::fflush(nullptr);
  if (!g_framework->restart_program.empty()) exec_restart();
  std::exit(g_framework->exit_code);
}

// Can be called from any thread. The program path is stored first and the window closed next, so
// the restart happens only after the loop has ended and the Exit event has been sent.
void restart_application(std::string program) {
  post_to_main_thread([program = std::move(program)]() mutable {
    g_framework->restart_program = std::move(program);
    on_end_signal(nullptr);
  });
}

// Builds the web context, the view and the window, in that order, and has to run on the main
// thread. The schemes and user scripts are in place before the page is loaded, because its first
// document already depends on both.
std::expected<void, std::string> create_main_window(const MainWindowOptions& options) {
  if (g_framework->window) return std::unexpected(std::string("a window labelled main already exists"));
  WebKitWebContext* context = nullptr;
  if (options.data_dir) {
    // Site data goes into the given directory and the cache into "cache" below it; without a
    // directory WebKit's default places are used.
    WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
        "base-data-directory", options.data_dir->c_str(), "base-cache-directory",
        (*options.data_dir + "/cache").c_str(), nullptr);
    context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", manager, nullptr));
    g_object_unref(manager);
  } else {
    context = webkit_web_context_new();
  }
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  for (const char* scheme : {"zolt", "ipc"}) {
    // Marked secure, the page counts as a secure context and its ipc calls are not blocked as
    // mixed content; marked CORS-enabled, one scheme may make cross-origin requests to the other.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme);
  }
  webkit_web_context_register_uri_scheme(context, "zolt", on_asset_request, nullptr, nullptr);
  // The command endpoint exists only in this context, so no other view can reach it.
  webkit_web_context_register_uri_scheme(context, "ipc", on_ipc_request, nullptr, nullptr);
  if (g_framework->hooks.automation) {
    webkit_web_context_set_automation_allowed(context, TRUE);
    g_signal_connect(context, "automation-started", G_CALLBACK(on_automation_started), nullptr);
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // The pattern keeps the injected scripts, and with them the invoke key, out of a loopback page
  // that the main frame may show for a moment before on_load_changed goes back.
  const char* own_pages[] = {"zolt://localhost/*", nullptr};
  const std::string bootstrap = bootstrap_script(g_framework->invoke_key);
  // The bootstrap script is added first and scripts run in that order, so init_script can already
  // use the bridge object. An empty init_script is left out.
  for (const std::string* source : {&bootstrap, &options.init_script}) {
    if (source->empty()) continue;
    WebKitUserScript* script =
        webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, own_pages, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  base::trace_startup_step("web context ready");
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "user-content-manager",
                                            content, "is-controlled-by-automation",
                                            g_framework->hooks.automation ? TRUE : FALSE, nullptr));
  // The view holds its own reference to the content manager.
  g_object_unref(content);
  if (!options.gpu_compositing) {
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // For profiling the page (bench/ui/profile_page.mjs): WebKit's remote inspector lists the page only
  // with developer extras on. Its server runs only when WEBKIT_INSPECTOR_HTTP_SERVER is set too.
  if (std::getenv("ZOLT_PAGE_INSPECTOR")) {
    webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(view), TRUE);
  }
  // GDK wants colours from 0 to 1: a channel of 51 becomes 51 / 255.0 = 0.2. Dividing by the
  // integer 255 would give 0 for everything below full.
  const GdkRGBA colour{options.background.r / 255.0, options.background.g / 255.0, options.background.b / 255.0,
                       options.background.a / 255.0};
  webkit_web_view_set_background_color(view, &colour);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "create", G_CALLBACK(on_create), nullptr);
  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), nullptr);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), options.title.c_str());
  gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
  GdkGeometry hints{};
  hints.min_width = options.min_width;
  hints.min_height = options.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  // Stored sizes are fractional and GTK takes whole pixels; lround makes 1279.6 into 1280, where a
  // plain cast would give 1279.
  gtk_window_set_default_size(GTK_WINDOW(window), static_cast<int>(std::lround(options.placement.width)),
                              static_cast<int>(std::lround(options.placement.height)));
  if (options.placement.position) {
    gtk_window_move(GTK_WINDOW(window), static_cast<int>(std::lround(options.placement.position->first)),
                    static_cast<int>(std::lround(options.placement.position->second)));
  } else {
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  }
  if (options.placement.maximized) gtk_window_maximize(GTK_WINDOW(window));
  GtkCssProvider* css = gtk_css_provider_new();
  // Gives the window the view's background colour, so no other colour shows before the view has
  // painted.
  const std::string rule = fmt::format("window {{ background-color: rgb({}, {}, {}); }}", options.background.r,
                                       options.background.g, options.background.b);
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);
  // The view sits in a box of its own, so that Browser panes can later lay an overlay in its place.
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
  gtk_container_add(GTK_CONTAINER(window), box);
  gtk_widget_show(box);
  g_signal_connect(window, "configure-event", G_CALLBACK(on_configure), nullptr);
  g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), nullptr);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(on_focus), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(on_destroy), nullptr);
  if (delivery_trace().on()) g_signal_connect(window, "key-press-event", G_CALLBACK(trace_key_press), nullptr);

  // Set before the load is started, because the load and request callbacks read the view from here
  // and tell the main view from others by this pointer.
  g_framework->window = window;
  g_framework->view_box = box;
  g_framework->view = view;
  g_framework->context = context;
  g_framework->label = options.label;
  webkit_web_view_load_uri(view, fmt::format("{}/{}", kPageOrigin, options.page).c_str());
  // The view is shown in any case, but the window only on request; a window created hidden appears
  // through show_main_window or present_main_window.
  gtk_widget_show(GTK_WIDGET(view));
  if (options.visible) gtk_widget_show(window);
  base::trace_startup_step("main window shown");
  return {};
}

// Lists the monitors in device pixels; without a display the list is empty. GDK reports in scaled
// units, so a 1920 by 1080 area at scale 2 is given as 3840 by 2160, and its position is
// multiplied in the same way.
std::vector<MonitorInfo> list_monitors() {
  std::vector<MonitorInfo> out;
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return out;
  GdkMonitor* primary = gdk_display_get_primary_monitor(display);
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle area;
    gdk_monitor_get_geometry(monitor, &area);
    const int scale = gdk_monitor_get_scale_factor(monitor);
    out.push_back(MonitorInfo{static_cast<double>(scale), area.x * scale, area.y * scale,
                              static_cast<std::uint32_t>(area.width * scale),
                              static_cast<std::uint32_t>(area.height * scale), monitor == primary});
  }
  return out;
}

// Gives the main window's place and size in device pixels, or nothing when there is no window. An
// x of 100 at scale 2 is returned as 200.
std::optional<MainWindowGeometry> main_window_geometry() {
  if (!g_framework || !g_framework->window) return std::nullopt;
  GtkWindow* window = GTK_WINDOW(g_framework->window);
  MainWindowGeometry geometry;
  GdkWindow* gdk_window = gtk_widget_get_window(g_framework->window);
  // A window that was never realized has no GdkWindow yet, and minimized then keeps its default.
  if (gdk_window) geometry.minimized = (gdk_window_get_state(gdk_window) & GDK_WINDOW_STATE_ICONIFIED) != 0;
  geometry.maximized = gtk_window_is_maximized(window);
  const int scale = gtk_widget_get_scale_factor(g_framework->window);
  int x = 0, y = 0, width = 0, height = 0;
  gtk_window_get_position(window, &x, &y);
  gtk_window_get_size(window, &width, &height);
  geometry.x = x * scale;
  geometry.y = y * scale;
  geometry.width = static_cast<std::uint32_t>(width * scale);
  geometry.height = static_cast<std::uint32_t>(height * scale);
  return geometry;
}

bool main_window_exists() { return g_framework && g_framework->window; }

void present_main_window() {
  post_to_main_thread([] {
    // Tested when the posted work runs, since the window may have been destroyed after the call
    // was made.
    if (!g_framework || !g_framework->window) return;
    GtkWindow* window = GTK_WINDOW(g_framework->window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_deiconify(window);
    gtk_window_present(window);
  });
}

std::expected<void, std::string> hide_main_window() {
  // Waited for without a limit: a hide that ran after its caller gave up would leave a hidden window
  // that nothing on screen leads back to.
  auto done = main_thread_call(
      []() -> bool {
        if (!g_framework || !g_framework->window) return false;
        gtk_widget_hide(g_framework->window);
        return true;
      },
      std::nullopt);
  if (!done || !*done) return std::unexpected(std::string("no main window"));
  return {};
}

// Like present_main_window, but without focus the window is only shown and restored from its
// minimized state, and does not ask to become the active one.
void show_main_window(bool focus) {
  post_to_main_thread([focus] {
    if (!g_framework || !g_framework->window) return;
    GtkWindow* window = GTK_WINDOW(g_framework->window);
    gtk_widget_show(GTK_WIDGET(window));
    gtk_window_deiconify(window);
    if (focus) gtk_window_present(window);
  });
}

// Can be called from another thread; it waits up to five seconds for the main thread, and a wait
// that ran out gives the same error as a missing view.
std::expected<void, std::string> set_main_view_zoom(double factor) {
  auto done = main_thread_call(
      [factor]() -> bool {
        if (!g_framework || !g_framework->view) return false;
        webkit_web_view_set_zoom_level(g_framework->view, factor);
        return true;
      },
      std::chrono::seconds(5));
  if (!done || !*done) return std::unexpected(std::string("no main window"));
  return {};
}

// Window operations of the plugin layer; all on the main thread.
namespace window_ops {

GtkWindow* main_gtk_window() { return g_framework && g_framework->window ? GTK_WINDOW(g_framework->window) : nullptr; }

// Unlike the two functions around it, this one needs the framework to exist already.
Pointer last_press() { return g_framework->last_press; }

GtkWidget* main_view_box() { return g_framework ? g_framework->view_box : nullptr; }

}  // namespace window_ops

}  // namespace zolt::platform
