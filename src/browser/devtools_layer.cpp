/*
 * Answers DevTools-style method calls on a pane's web view. devtools_call passes the request to
 * the main thread and waits; there the pane is looked up and the method name decides between an
 * empty answer, a synthetic input event, the view's own state, or a script evaluated in the page.
 * Each of these paths answers the reply once, with JSON text or an error, the scripted one later
 * from on_evaluated. The text is turned into JSON only at the end, back on the calling thread.
 */
#include "browser/devtools_layer.h"

#include <cstdio>
#include <cstdlib>

#include "browser/devtools_mouse.h"
#include "browser/key_input.h"
#include "browser/page_log_redact.h"
#include "browser/page_script_text.h"
#include "browser/pane_table.h"

namespace zolt::browser {

namespace {

// Held from the start of an evaluation until its completion.
struct Evaluation {
  GuiReply<std::string> reply;
  // The method and its parameters, used only for the debug line when the evaluation fails.
  std::string description;
};

// These calls get an empty object without touching the page; an "enable" of a domain not listed
// goes to the page script like any other method.
bool is_enable(const std::string& method) {
  return method == "Page.enable" || method == "DOM.enable" || method == "Log.enable" || method == "Runtime.enable" ||
         method == "Network.enable" || method == "Overlay.enable";
}

void on_evaluated(GObject* source, GAsyncResult* result, gpointer data) {
  // Takes back the object that answer_devtools_for_view released to the call, so both the failure
  // and the success path free it.
  std::unique_ptr<Evaluation> evaluation(static_cast<Evaluation*>(data));
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
  if (!value) {
    const std::string message = error && error->message ? error->message : "the page did not answer";
    if (error) g_error_free(error);
    if (std::getenv("ZOLT_BROWSER_DEBUG")) {
      // The description repeats the call's parameters, so the whole line passes through
      // redact_secrets before it is printed.
      const std::string line = redact_secrets(evaluation->description + ": " + message);
      std::fprintf(stderr, "zolt-browser: %s\n", line.c_str());
    }
    evaluation->reply.fail(message);
    return;
  }
  // The script ends in JSON.stringify, so this is normally JSON text. An undefined result arrives
  // as the word "undefined", which page_answer reports as a parse failure.
  gchar* text = jsc_value_to_string(value);
  std::string answer = text ? text : "";
  g_free(text);
  g_object_unref(value);
  evaluation->reply.send(std::move(answer));
}

}  // namespace

std::string devtools_script(std::string_view method, const Json& params) {
  std::string script(page_script_text());
  // The leading newline keeps a line comment at the end of the page script from swallowing the
  // call. The method is written as a JSON string, so quotes in it are escaped: "DOM.getDocument"
  // with {} ends as JSON.stringify(__zolt.call("DOM.getDocument", {})).
  script += "\nJSON.stringify(__zolt.call(";
  script += Json(std::string(method)).dump();
  script += ", ";
  script += params.dump();
  script += "))";
  return script;
}

GuiAnswer<Json> page_answer(const std::string& text) {
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& fault) {
    return std::unexpected("the page answered " + text + ": " + fault.what());
  }
}

Json navigation_history(WebKitWebView* web_view) {
  WebKitBackForwardList* list = webkit_web_view_get_back_forward_list(web_view);
  Json entries = Json::array();
  if (!list) return Json{{"currentIndex", 0}, {"entries", entries}};
  const auto entry = [](const char* uri) { return Json{{"url", uri ? uri : ""}}; };
  GList* back = webkit_back_forward_list_get_back_list(list);
  // WebKit lists the page nearest to the current one first, while the entries run from the oldest.
  // The returned head must be kept, because the old pointer is now the tail; g_list_free then
  // frees the list but not its items.
  back = g_list_reverse(back);
  std::size_t back_count = 0;
  for (GList* item = back; item; item = item->next) {
    entries.push_back(entry(webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(item->data))));
    ++back_count;
  }
  g_list_free(back);
  // The current page comes from the view, so this entry exists even when the view has no address
  // yet. With two pages behind it, it sits at index 2, which is what back_count holds.
  entries.push_back(entry(webkit_web_view_get_uri(web_view)));
  GList* forward = webkit_back_forward_list_get_forward_list(list);
  for (GList* item = forward; item; item = item->next) {
    entries.push_back(entry(webkit_back_forward_list_item_get_uri(WEBKIT_BACK_FORWARD_LIST_ITEM(item->data))));
  }
  g_list_free(forward);
  return Json{{"currentIndex", back_count}, {"entries", entries}};
}

void answer_devtools_for_view(WebKitWebView* web_view, const std::string& method, const Json& params,
                              GuiReply<std::string> reply) {
  if (is_enable(method)) return reply.send(Json::object().dump());
  if (method == "Input.insertText") {
    // The contains test has to come first, because operator[] on a const object requires the key
    // to exist. Missing or non-string text is inserted as an empty string, not refused.
    const Json* text = params.is_object() && params.contains("text") ? &params["text"] : nullptr;
    insert_text(web_view, text && text->is_string() ? text->get<std::string>() : std::string());
    return reply.send(Json::object().dump());
  }
  if (method == "Input.dispatchKeyEvent" || method == "Input.dispatchMouseEvent") {
    const auto done = method == "Input.dispatchKeyEvent" ? dispatch_key_event(web_view, params)
                                                         : dispatch_mouse_event(web_view, params);
    if (!done) return reply.fail(done.error());
    return reply.send(Json::object().dump());
  }
  if (method == "Page.getFrameTree") {
    const char* uri = webkit_web_view_get_uri(web_view);
    return reply.send(Json{{"frameTree", {{"frame", {{"id", "main"}, {"url", uri ? uri : ""}}}}}}.dump());
  }
  if (method == "Page.getNavigationHistory") return reply.send(navigation_history(web_view).dump());
  const std::string script = devtools_script(method, params);
  // Ownership passes to on_evaluated through the raw pointer, as the evaluation finishes after
  // this function has returned.
  auto* evaluation = new Evaluation{std::move(reply), method + " " + params.dump()};
  webkit_web_view_evaluate_javascript(web_view, script.c_str(), static_cast<gssize>(script.size()), kPageScriptWorld,
                                      nullptr, nullptr, on_evaluated, evaluation);
}

void answer_devtools_method(const std::string& pane, const std::string& method, const Json& params,
                            GuiReply<std::string> reply) {
  auto entry = find_pane(pane);
  if (!entry) return reply.fail(entry.error());
  // Held for the call: a handler run by a synchronous input event could close the pane.
  GObjectRef<WebKitWebView> view = (*entry)->web_view;
  answer_devtools_for_view(view.get(), method, params, std::move(reply));
}

GuiAnswer<Json> devtools_call(const std::string& pane, const std::string& method, const Json& params, int seconds) {
  // The arguments are captured by copy, so the closure does not depend on the caller's references
  // if it runs after the time limit.
  const auto text = main_thread_call<std::string>(seconds, [pane, method, params](GuiReply<std::string> reply) {
    answer_devtools_method(pane, method, params, std::move(reply));
  });
  if (!text) return std::unexpected(text.error());
  // Parsed here, on the caller's thread: a 30,000-node outline is some 6 MB of JSON, which held the
  // window's main thread (and, in a debug build on a busy machine, most of the time limit) to parse.
  return page_answer(*text);
}

}  // namespace zolt::browser
