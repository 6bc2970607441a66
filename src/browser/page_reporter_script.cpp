/*
 * Holds the JavaScript that turns a page's console calls and uncaught failures into JSON texts for
 * the native message handler. It wraps console.error, console.warn and console.assert, and listens
 * for error and rejection events; both ways end in `post`, as a report of kind 'console' or
 * 'exception'. The wrappers report first and then call the original, so the page's own console
 * output still happens.
 */
#include "browser/page_reporter_script.h"

namespace zolt::browser {

// The script returns early where the handler is absent or the window's fixed mark is already set,
// so a second injection does not wrap the console twice. `shown` falls back to String when JSON
// gives nothing or throws: undefined becomes 'undefined', a plain circular object '[object
// Object]'. `caller` reads stack entry 3, so a function added between it and the wrapper would
// shift the result. The error listener captures, and so also sees failed resource loads, whose
// target is an element; the target test drops those.
std::string_view page_reporter_script() {
  // Every text the page hands over is cut to 4,000 UTF-16 units and at most 20 arguments are sent, so
  // that a page cannot flood the log with one call.
  static constexpr std::string_view kScript = R"js((function () {
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.zoltReport;
  if (!handler || window.__zoltReporting === true) return;
  Object.defineProperty(window, '__zoltReporting', {value: true, writable: false, enumerable: false, configurable: false});
  var LIMIT = 4000;
  var cut = function (text) { text = String(text); return text.length > LIMIT ? text.slice(0, LIMIT) : text; };
  var post = function (report) { try { handler.postMessage(JSON.stringify(report)); } catch (e) {} };
  var errorText = function (error) {
    var text = String(error);
    return error.stack ? text + '\n' + error.stack : text;
  };
  var shown = function (value) {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return errorText(value);
    try {
      var json = JSON.stringify(value);
      if (json !== undefined) return json;
    } catch (e) {}
    try { return String(value); } catch (e) { return ''; }
  };
  // The stack runs caller, report, the console wrapper, then the page's code that called the console.
  var caller = function () {
    try {
      var lines = String(new Error().stack || '').split('\n');
      return lines.length >= 4 ? lines[3] : '';
    } catch (e) { return ''; }
  };
  var report = function (level, args) {
    var list = [];
    for (var i = 0; i < args.length && i < 20; i++) list.push(cut(shown(args[i])));
    post({kind: 'console', level: level, args: list, at: caller()});
  };
  var console_ = window.console;
  if (console_) {
    ['error', 'warn'].forEach(function (level) {
      var original = console_[level];
      if (typeof original !== 'function') return;
      console_[level] = function () {
        report(level, arguments);
        return original.apply(this, arguments);
      };
    });
    var originalAssert = console_.assert;
    if (typeof originalAssert === 'function') {
      console_.assert = function (condition) {
        if (!condition) report('assert', ['Assertion failed:'].concat(Array.prototype.slice.call(arguments, 1)));
        return originalAssert.apply(this, arguments);
      };
    }
  }
  window.addEventListener('error', function (event) {
    if (event.target !== window) return;
    var error = event.error;
    var description = error && typeof error === 'object' && 'message' in error ? errorText(error) : String(event.message);
    post({kind: 'exception', text: 'Uncaught', description: cut(description), url: event.filename || '',
          line: event.lineno || 0, col: event.colno || 0});
  }, true);
  window.addEventListener('unhandledrejection', function (event) {
    post({kind: 'exception', text: 'Uncaught (in promise)', description: cut(shown(event.reason)), url: '', line: 0, col: 0});
  });
})();)js";
  // The view points into static storage and stays valid for the whole run.
  return kScript;
}

}  // namespace zolt::browser
