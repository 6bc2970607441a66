// Runs in every frame of a Browser pane's page, in the page's own world, before the page's scripts: it
// reports console errors, warnings and failed assertions, uncaught exceptions and unhandled rejections
// to the "zoltReport" message handler. Nothing comes back to the page.
(function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var handler = handlers && handlers.zoltReport;
  if (!handler || window.__zoltReporting === true) return;
  Object.defineProperty(window, '__zoltReporting', {value: true, writable: false, enumerable: false, configurable: false});

  var CUT = 4000;
  var MAX_ARGS = 20;
  var post = handler.postMessage.bind(handler);
  var stringify = JSON.stringify;

  function cut(text) {
    text = String(text);
    return text.length > CUT ? text.slice(0, CUT) : text;
  }

  function shown(value) {
    if (typeof value === 'string') return value;
    if (value instanceof Error) return value.stack ? String(value) + '\n' + value.stack : String(value);
    try {
      var json = stringify(value);
      if (json !== undefined) return json;
    } catch (e) {}
    try {
      return String(value);
    } catch (e) {
      return '';
    }
  }

  function report(object) {
    try {
      post(stringify(object));
    } catch (e) {}
  }

  function callerLine() {
    var stack = new Error().stack;
    if (typeof stack !== 'string') return '';
    var lines = stack.split('\n');
    return lines.length >= 3 ? lines[2] : '';
  }

  function argsOf(list, from) {
    var out = [];
    for (var i = from; i < list.length && out.length < MAX_ARGS; i++) out.push(cut(shown(list[i])));
    return out;
  }

  function wrap(name, level) {
    var original = console[name];
    if (typeof original !== 'function') return;
    console[name] = function () {
      try {
        if (level === 'assert') {
          if (!arguments[0]) {
            report({kind: 'console', level: level, args: ['Assertion failed:'].concat(argsOf(arguments, 1)).slice(0, MAX_ARGS), at: callerLine()});
          }
        } else {
          report({kind: 'console', level: level, args: argsOf(arguments, 0), at: callerLine()});
        }
      } catch (e) {}
      return original.apply(this, arguments);
    };
  }

  wrap('error', 'error');
  wrap('warn', 'warn');
  wrap('assert', 'assert');

  window.addEventListener('error', function (event) {
    if (event.target !== window) return;
    var error = event.error;
    var description = error instanceof Error && error.stack ? String(error) + '\n' + error.stack : String(event.message);
    report({kind: 'exception', text: 'Uncaught', description: cut(description), url: event.filename || '',
            line: event.lineno || 0, col: event.colno || 0});
  }, true);

  window.addEventListener('unhandledrejection', function (event) {
    report({kind: 'exception', text: 'Uncaught (in promise)', description: cut(shown(event.reason)), url: '', line: 0, col: 0});
  });
})();
