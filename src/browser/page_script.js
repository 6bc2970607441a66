// Runs in every Browser pane page in a script world of its own: it shares the document with the page
// but not the page's globals. It defines `__zolt`, whose `call(method, params)` answers DevTools-named
// methods from inside the page: elements by number, their boxes, the accessibility tree, a highlight
// box, script evaluation and layout metrics. The whole text is sent again ahead of each call, so it
// defines the global only when it is missing and does nothing else at top level.
if (!globalThis.__zolt) {
  (function () {
    'use strict';
    var registry = {ids: new WeakMap(), nodes: new Map(), next: 1};
    var HIGHLIGHT_ID = '__zoltmirva_highlight';
    var MAX_DEPTH = 300;
    var MAX_NODES = 30000;
    var NAME_CUT = 400;

    function id(n) {
      var known = registry.ids.get(n);
      if (known !== undefined) return known;
      var number = registry.next++;
      registry.ids.set(n, number);
      registry.nodes.set(number, n);
      return number;
    }

    function node(i) {
      var n = registry.nodes.get(Number(i));
      if (!n || !n.isConnected) throw new Error('No node with given id found');
      return n;
    }

    function el(n) {
      return n.nodeType === 1 ? n : n.parentElement;
    }

    function collapse(text) {
      return String(text || '').replace(/\s+/g, ' ').trim();
    }

    function text(n) {
      return collapse(n.textContent).slice(0, NAME_CUT);
    }

    function labelText(label) {
      var parts = [];
      (function walk(n) {
        for (var c = n.firstChild; c; c = c.nextSibling) {
          if (c.nodeType === 3) parts.push(c.data);
          else if (c.nodeType === 1 && !/^(INPUT|SELECT|TEXTAREA|BUTTON)$/.test(c.tagName)) walk(c);
        }
      })(label);
      return collapse(parts.join(''));
    }

    function attr(e, name) {
      return e.getAttribute ? e.getAttribute(name) : null;
    }

    function hidden(e) {
      if (e.hidden || e.inert || attr(e, 'aria-hidden') === 'true') return true;
      if (/^(SCRIPT|STYLE|NOSCRIPT|TEMPLATE|HEAD|META|LINK|TITLE)$/.test(e.tagName)) return true;
      var style = getComputedStyle(e);
      return style.display === 'none' || style.visibility === 'hidden' || style.visibility === 'collapse';
    }

    function kids(n) {
      if (n.nodeType === 1 && n.shadowRoot) return Array.prototype.slice.call(n.shadowRoot.childNodes);
      if (n.tagName === 'SLOT' && n.assignedNodes) {
        var out = [];
        n.assignedNodes({flatten: true}).forEach(function (a) { out.push(a); });
        return out;
      }
      return Array.prototype.slice.call(n.childNodes);
    }

    function landmark(e) {
      var parent = e.parentElement;
      return !parent || !parent.closest('article, aside, main, nav, section');
    }

    var INPUT_ROLES = {
      button: 'button', submit: 'button', reset: 'button', image: 'button', file: 'button',
      checkbox: 'checkbox', radio: 'radio', range: 'slider', number: 'spinbutton',
      date: 'Date', 'datetime-local': 'DateTime', time: 'InputTime', color: 'ColorWell', hidden: 'none'
    };
    var TAG_ROLES = {
      BUTTON: 'button', TEXTAREA: 'textbox', OPTION: 'option', UL: 'list', OL: 'list', MENU: 'list',
      LI: 'listitem', TABLE: 'table', TR: 'row', TD: 'cell', NAV: 'navigation', MAIN: 'main',
      ASIDE: 'complementary', FORM: 'form', DIALOG: 'dialog', IFRAME: 'Iframe', ARTICLE: 'article',
      PROGRESS: 'progressbar', METER: 'meter', HR: 'separator', SUMMARY: 'DisclosureTriangle', P: 'paragraph',
      FIELDSET: 'group', DETAILS: 'group', OPTGROUP: 'group'
    };

    function role(e) {
      var written = (attr(e, 'role') || '').trim().split(/\s+/)[0];
      if (written) return written === 'presentation' || written === 'none' ? 'generic' : written;
      if (e.isContentEditable && (!e.parentElement || !e.parentElement.isContentEditable)) return 'textbox';
      var tag = e.tagName;
      if (tag === 'A' || tag === 'AREA') return e.hasAttribute('href') ? 'link' : 'generic';
      if (tag === 'INPUT') {
        var type = (attr(e, 'type') || 'text').toLowerCase();
        if (type === 'search') return e.hasAttribute('list') ? 'combobox' : 'searchbox';
        if (INPUT_ROLES.hasOwnProperty(type)) return INPUT_ROLES[type];
        return e.hasAttribute('list') ? 'combobox' : 'textbox';
      }
      if (tag === 'SELECT') return e.multiple || e.size > 1 ? 'listbox' : 'combobox';
      if (/^H[1-6]$/.test(tag)) return 'heading';
      if (tag === 'TH') return attr(e, 'scope') === 'row' ? 'rowheader' : 'columnheader';
      if (tag === 'HEADER') return landmark(e) ? 'banner' : 'generic';
      if (tag === 'FOOTER') return landmark(e) ? 'contentinfo' : 'generic';
      if (tag === 'IMG') return e.hasAttribute('alt') && attr(e, 'alt') === '' ? 'none' : 'img';
      if (tag === 'SECTION') {
        return e.hasAttribute('aria-label') || e.hasAttribute('aria-labelledby') ? 'region' : 'generic';
      }
      return TAG_ROLES.hasOwnProperty(tag) ? TAG_ROLES[tag] : 'generic';
    }

    var CONTENT_NAMED = ['button', 'link', 'heading', 'cell', 'columnheader', 'rowheader', 'option', 'tab',
      'menuitem', 'menuitemcheckbox', 'menuitemradio', 'treeitem', 'checkbox', 'radio', 'switch',
      'DisclosureTriangle'];

    function name(e, r) {
      var ids = attr(e, 'aria-labelledby');
      if (ids) {
        var joined = ids.split(/\s+/).map(function (one) {
          var found = one ? document.getElementById(one) : null;
          return found ? text(found) : null;
        }).filter(function (t) { return t !== null; }).join(' ').trim();
        if (joined) return joined;
      }
      var label = (attr(e, 'aria-label') || '').trim();
      if (label) return label;
      var tag = e.tagName;
      if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') {
        var type = (attr(e, 'type') || '').toLowerCase();
        if (type === 'button' || type === 'submit' || type === 'reset') {
          if (e.value) return e.value;
          return type === 'submit' ? 'Submit' : type === 'reset' ? 'Reset' : '';
        }
        if (type === 'image') return e.alt || '';
        var labels = e.labels ? Array.prototype.map.call(e.labels, labelText).join(' ').trim() : '';
        if (labels) return labels;
        return attr(e, 'title') || attr(e, 'placeholder') || '';
      }
      if (tag === 'IMG' || tag === 'AREA') return attr(e, 'alt') || attr(e, 'title') || '';
      if (tag === 'IFRAME') return attr(e, 'title') || '';
      if (CONTENT_NAMED.indexOf(r) >= 0) {
        var own = text(e);
        if (own) return own;
      }
      if (tag === 'FIELDSET') {
        var legend = e.querySelector(':scope > legend');
        if (legend) return text(legend);
      }
      return attr(e, 'title') || '';
    }

    function active() {
      var a = document.activeElement;
      while (a && a.shadowRoot && a.shadowRoot.activeElement) a = a.shadowRoot.activeElement;
      return a;
    }

    function prop(list, key, value) {
      var type = typeof value === 'boolean' ? 'boolean' : typeof value === 'number' ? 'integer' : 'string';
      list.push({name: key, value: {type: type, value: value}});
    }

    function props(e, r) {
      var list = [];
      if (e === active()) prop(list, 'focused', true);
      if (e.disabled || attr(e, 'aria-disabled') === 'true') prop(list, 'disabled', true);
      if (e.required || attr(e, 'aria-required') === 'true') prop(list, 'required', true);
      if (e.readOnly || attr(e, 'aria-readonly') === 'true') prop(list, 'readonly', true);
      if (r === 'heading') {
        var level = parseInt(attr(e, 'aria-level'), 10);
        if (isNaN(level)) level = /^H[1-6]$/.test(e.tagName) ? Number(e.tagName[1]) : 2;
        prop(list, 'level', level);
      }
      var checked = attr(e, 'aria-checked');
      if (checked) prop(list, 'checked', checked);
      else if (e.tagName === 'INPUT' && (e.type === 'checkbox' || e.type === 'radio')) {
        prop(list, 'checked', e.indeterminate ? 'mixed' : e.checked ? 'true' : 'false');
      }
      var pressed = attr(e, 'aria-pressed');
      if (pressed) prop(list, 'pressed', pressed);
      var expanded = attr(e, 'aria-expanded');
      if (expanded) prop(list, 'expanded', expanded === 'true');
      else if (e.tagName === 'SUMMARY' && e.parentElement && e.parentElement.tagName === 'DETAILS') {
        prop(list, 'expanded', !!e.parentElement.open);
      } else if (r === 'combobox') prop(list, 'expanded', false);
      var selected = attr(e, 'aria-selected');
      if (selected) prop(list, 'selected', selected === 'true');
      else if (e.tagName === 'OPTION') prop(list, 'selected', !!e.selected);
      var invalid = attr(e, 'aria-invalid');
      if (invalid !== null && invalid !== 'false') prop(list, 'invalid', invalid);
      if (r === 'link' && e.href) prop(list, 'url', String(e.href));
      return list;
    }

    var NO_VALUE_TYPES = ['checkbox', 'radio', 'button', 'submit', 'reset', 'image', 'file'];

    function value(e, r) {
      var tag = e.tagName;
      if (tag === 'SELECT') {
        var option = e.selectedOptions && e.selectedOptions[0];
        return option ? option.label || option.text : '';
      }
      if ((tag === 'INPUT' && NO_VALUE_TYPES.indexOf(e.type) < 0) || tag === 'TEXTAREA') {
        return e.type === 'password' ? '' : String(e.value);
      }
      if (tag === 'PROGRESS' || tag === 'METER') return String(e.value);
      if (e.isContentEditable && r === 'textbox') return text(e);
      var now = attr(e, 'aria-valuenow');
      if (now !== null) return now;
      var described = attr(e, 'aria-valuetext');
      if (described !== null) return described;
      return undefined;
    }

    function ignoredRole(e, r) {
      return r === 'generic' || r === 'none' || (r === 'group' && !e.hasAttribute('aria-label'));
    }

    function axNode(e, r) {
      var out = {
        nodeId: '', role: {type: 'role', value: r}, name: {type: 'computedString', value: name(e, r)},
        properties: props(e, r), childIds: [], backendDOMNodeId: id(e), ignored: ignoredRole(e, r)
      };
      var v = value(e, r);
      if (v !== undefined) out.value = {type: 'string', value: v};
      return out;
    }

    function tree() {
      var nodes = [];
      function add(n, parent) {
        n.nodeId = String(nodes.length + 1);
        nodes.push(n);
        if (parent) parent.childIds.push(n.nodeId);
        return n;
      }
      var root = add({
        nodeId: '', role: {type: 'role', value: 'RootWebArea'},
        name: {type: 'computedString', value: document.title || ''},
        properties: [{name: 'url', value: {type: 'string', value: location.href}}],
        childIds: [], backendDOMNodeId: id(document), ignored: false
      }, null);
      function walk(n, depth, parent) {
        if (depth > MAX_DEPTH || nodes.length > MAX_NODES) return;
        kids(n).forEach(function (c) {
          if (c.nodeType === 3) {
            var t = collapse(c.data);
            if (t) {
              add({nodeId: '', role: {type: 'role', value: 'StaticText'}, name: {type: 'computedString', value: t},
                   childIds: [], backendDOMNodeId: id(c), ignored: false}, parent);
            }
            return;
          }
          if (c.nodeType !== 1 || hidden(c)) return;
          var r = role(c);
          if (c.tagName === 'INPUT' && r === 'none') return;
          var made = add(axNode(c, r), parent);
          if (r === 'Iframe' || c.tagName === 'INPUT' || c.tagName === 'TEXTAREA') return;
          if (c.tagName === 'SELECT') {
            Array.prototype.forEach.call(c.options, function (o) { add(axNode(o, 'option'), made); });
            return;
          }
          walk(c, depth + 1, made);
        });
      }
      walk(document.body || document.documentElement, 0, root);
      return {nodes: nodes};
    }

    function partial(params) {
      var n = node(params.backendNodeId);
      if (n.nodeType === 3) {
        return {nodes: [{nodeId: '1', role: {value: 'StaticText'}, name: {value: text(n)},
                         backendDOMNodeId: params.backendNodeId, ignored: false, childIds: []}]};
      }
      var made = axNode(n, role(n));
      made.nodeId = '1';
      return {nodes: [made]};
    }

    function describe(params) {
      var n = node(params.backendNodeId);
      var attributes = [];
      if (n.attributes) {
        for (var i = 0; i < n.attributes.length; i++) attributes.push(n.attributes[i].name, n.attributes[i].value);
      }
      return {node: {backendNodeId: params.backendNodeId, nodeType: n.nodeType, nodeName: n.nodeName,
                     localName: n.localName || '', attributes: attributes}};
    }

    function scrollIntoView(params) {
      var e = el(node(params.backendNodeId));
      if (!e) return {};
      var box = e.getBoundingClientRect();
      var inside = box.top >= 0 && box.left >= 0 && box.bottom <= innerHeight && box.right <= innerWidth;
      if (!inside) e.scrollIntoView({block: 'center', inline: 'center'});
      return {};
    }

    function quads(params) {
      var n = node(params.backendNodeId);
      var rects;
      if (n.nodeType === 3) {
        var range = document.createRange();
        range.selectNodeContents(n);
        rects = range.getClientRects();
      } else {
        rects = n.getClientRects();
      }
      var out = [];
      Array.prototype.forEach.call(rects, function (r) {
        if (r.width > 0 && r.height > 0) out.push([r.left, r.top, r.right, r.top, r.right, r.bottom, r.left, r.bottom]);
      });
      return {quads: out};
    }

    function deepAt(params) {
      var x = Number(params.x) - scrollX;
      var y = Number(params.y) - scrollY;
      var found = document.elementFromPoint(x, y);
      while (found && found.shadowRoot) {
        var inner = found.shadowRoot.elementFromPoint(x, y);
        if (!inner || inner === found) break;
        found = inner;
      }
      if (!found) throw new Error('No node found at given location');
      return {backendNodeId: id(found)};
    }

    function focus(params) {
      var e = el(node(params.backendNodeId));
      if (e && typeof e.focus === 'function') e.focus();
      if (!e || active() !== e) throw new Error('Element is not focusable');
      return {};
    }

    function metrics() {
      var root = document.documentElement;
      var view = {pageX: scrollX, pageY: scrollY, clientWidth: root.clientWidth || innerWidth,
                  clientHeight: root.clientHeight || innerHeight};
      var visual = {pageX: view.pageX, pageY: view.pageY, clientWidth: view.clientWidth,
                    clientHeight: view.clientHeight, offsetX: 0, offsetY: 0, scale: 1};
      return {cssLayoutViewport: view, layoutViewport: view, cssVisualViewport: visual};
    }

    var globalEval = eval;

    function evaluate(params) {
      try {
        return {result: {type: 'object', value: globalEval(String(params.expression))}};
      } catch (e) {
        var description = e && e.stack ? e.stack : String(e);
        return {exceptionDetails: {text: 'Uncaught', exception: {description: description}}};
      }
    }

    function byReference(reference) {
      return node(String(reference).slice(2));
    }

    function callOn(params) {
      var target = byReference(params.objectId);
      var args = (params.arguments || []).map(function (a) {
        return a && a.objectId !== undefined ? byReference(a.objectId) : a && a.value;
      });
      try {
        var fn = globalEval('(' + params.functionDeclaration + ')');
        return {result: {type: 'object', value: fn.apply(target, args)}};
      } catch (e) {
        var description = e && e.message !== undefined ? e.message : String(e);
        return {exceptionDetails: {text: 'Uncaught', exception: {description: description}}};
      }
    }

    function colour(c, alpha) {
      if (!c) return 'transparent';
      var a = c.a === undefined ? alpha : c.a;
      return 'rgba(' + c.r + ',' + c.g + ',' + c.b + ',' + a + ')';
    }

    function hideHighlight() {
      var old = document.getElementById(HIGHLIGHT_ID);
      if (old) old.remove();
      return {};
    }

    function highlight(params) {
      hideHighlight();
      var e = el(node(params.backendNodeId));
      if (!e) return {};
      var box = e.getBoundingClientRect();
      var config = params.highlightConfig || {};
      var div = document.createElement('div');
      div.id = HIGHLIGHT_ID;
      var s = div.style;
      s.position = 'fixed';
      s.left = box.left + 'px';
      s.top = box.top + 'px';
      s.width = box.width + 'px';
      s.height = box.height + 'px';
      s.background = colour(config.contentColor, 0.2);
      s.outline = '2px solid ' + colour(config.borderColor, 0.9);
      s.pointerEvents = 'none';
      s.zIndex = '2147483647';
      s.boxSizing = 'border-box';
      (document.body || document.documentElement).appendChild(div);
      return {};
    }

    var methods = {
      'Accessibility.getFullAXTree': tree,
      'Accessibility.getPartialAXTree': partial,
      'DOM.describeNode': describe,
      'DOM.resolveNode': function (params) {
        return {object: {type: 'object', subtype: 'node', objectId: 'n:' + id(node(params.backendNodeId))}};
      },
      'DOM.scrollIntoViewIfNeeded': scrollIntoView,
      'DOM.getContentQuads': quads,
      'DOM.getNodeForLocation': deepAt,
      'DOM.focus': focus,
      'Page.getLayoutMetrics': metrics,
      'Runtime.evaluate': evaluate,
      'Runtime.callFunctionOn': callOn,
      'Runtime.releaseObjectGroup': function () { return {}; },
      'Overlay.highlightNode': highlight,
      'Overlay.hideHighlight': hideHighlight,
      'Zolt.viewport': function () { return {width: innerWidth, height: innerHeight}; }
    };

    Object.defineProperty(globalThis, '__zolt', {
      value: {
        ids: registry.ids, nodes: registry.nodes,
        get next() { return registry.next; },
        call: function (method, params) {
          if (!Object.prototype.hasOwnProperty.call(methods, method)) throw new Error("'" + method + "' wasn't found");
          return methods[method](params || {});
        }
      }
    });
  })();
}
