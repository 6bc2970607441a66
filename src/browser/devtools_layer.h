// The DevTools-like command layer of a Browser pane: a DevTools method name and its parameters in, a
// result object or an error text out. Input events, the frame tree, the history and the "enable" calls
// are answered here; every other method by the page script in the pane's own script world.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

#include "base/json.h"
#include "browser/gui_call.h"

namespace zolt::browser {

// The limit the agents' page layer waits for one method.
inline constexpr int kDevtoolsSeconds = 10;

// GTK main thread: answers the method for the pane through `reply`, at once or from the evaluation's
// completion, as the JSON text of its result (`page_answer` reads it, off the main thread where it can
// be: a large page's outline is megabytes). An unknown pane answers "this Browser pane has no page".
void answer_devtools_method(const std::string& pane, const std::string& method, const Json& params,
                            GuiReply<std::string> reply);

// The same for a web view in hand.
void answer_devtools_for_view(WebKitWebView* web_view, const std::string& method, const Json& params,
                              GuiReply<std::string> reply);

// Any thread but the GTK main thread: the method's answer within `seconds`, or the error text. The
// answer's text is parsed on the calling thread, after the round trip.
GuiAnswer<Json> devtools_call(const std::string& pane, const std::string& method, const Json& params,
                              int seconds = kDevtoolsSeconds);

// The text evaluated for a scripted method: the page script, then the call of `__zolt.call`.
std::string devtools_script(std::string_view method, const Json& params);

// {"currentIndex", "entries": [{url}...]} from the view's back-forward list.
Json navigation_history(WebKitWebView* web_view);

// The answer of an evaluation's result text: its JSON, or "the page answered TEXT: FAULT".
GuiAnswer<Json> page_answer(const std::string& text);

}  // namespace zolt::browser
