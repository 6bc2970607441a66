'use strict';
// `workspace.getConfiguration` as extensions read it: settings are a tree, so that a section reads
// its keys as nested objects ("markdown" gives {validate: {enabled: …}}) whether the values come from
// dotted names ("markdown.validate.enabled") or from objects. Layers, lowest first: the defaults that
// installed extensions declare, the user's settings, the folder's; then, for a language scope, each
// layer's "[language]" entries, which win over every plain value. Objects merge across layers; any
// other value replaces the one below it.

const isObject = (value) => value !== null && typeof value === 'object' && !Array.isArray(value);

function clone(value) {
  if (Array.isArray(value)) return value.map(clone);
  if (!isObject(value)) return value;
  const out = {};
  for (const [key, item] of Object.entries(value)) out[key] = clone(item);
  return out;
}

function mergeInto(target, source) {
  for (const [key, value] of Object.entries(source)) {
    if (isObject(value) && isObject(target[key])) mergeInto(target[key], value);
    else target[key] = clone(value);
  }
}

function setPath(tree, name, value) {
  const parts = name.split('.');
  let node = tree;
  for (const part of parts.slice(0, -1)) {
    if (!isObject(node[part])) node[part] = {};
    node = node[part];
  }
  const last = parts[parts.length - 1];
  if (isObject(value) && isObject(node[last])) mergeInto(node[last], value);
  else node[last] = clone(value);
}

const isLanguageKey = (key) => /^\[.+\]$/.test(key);

// One layer's plain settings (dotted names) as a tree; "[language]" entries are left out.
function treeOf(flat) {
  const tree = {};
  if (!isObject(flat)) return tree;
  for (const [key, value] of Object.entries(flat)) if (!isLanguageKey(key)) setPath(tree, key, value);
  return tree;
}

// One layer's settings for a language: its "[language]" entries, also those of a combined key such as
// "[markdown][plaintext]".
function languageTreeOf(flat, languageId) {
  const tree = {};
  if (!isObject(flat) || !languageId) return tree;
  for (const [key, value] of Object.entries(flat)) {
    if (!isLanguageKey(key) || !isObject(value)) continue;
    const languages = key.slice(1, -1).split('][');
    if (!languages.includes(languageId)) continue;
    for (const [name, item] of Object.entries(value)) setPath(tree, name, item);
  }
  return tree;
}

function valueAt(tree, name) {
  if (!name) return { found: true, value: tree };
  let node = tree;
  for (const part of String(name).split('.')) {
    if (!isObject(node) || !Object.prototype.hasOwnProperty.call(node, part)) return { found: false, value: undefined };
    node = node[part];
  }
  return { found: node !== undefined, value: node };
}

function deepFreeze(value) {
  if (value && typeof value === 'object') {
    for (const item of Object.values(value)) deepFreeze(item);
    Object.freeze(value);
  }
  return value;
}

// A setting declared without a default has the empty value of its type (the first type when it
// names several); without a type it has none.
const EMPTY_OF_TYPE = { string: '', boolean: false, number: 0, integer: 0, array: [], object: {}, null: null };

function defaultOf(property) {
  if ('default' in property) return { has: true, value: property.default };
  const type = Array.isArray(property.type) ? property.type[0] : property.type;
  if (typeof type === 'string' && Object.prototype.hasOwnProperty.call(EMPTY_OF_TYPE, type)) return { has: true, value: clone(EMPTY_OF_TYPE[type]) };
  return { has: false };
}

// The defaults of installed extensions: each setting's default, then the manifests'
// `configurationDefaults` (which may hold "[language]" entries).
function contributedDefaults(extensions) {
  const defaults = {};
  for (const ext of extensions) {
    const contributes = (ext.manifest && ext.manifest.contributes) || {};
    const configuration = contributes.configuration;
    const sections = Array.isArray(configuration) ? configuration : configuration ? [configuration] : [];
    for (const section of sections) {
      const properties = section && isObject(section.properties) ? section.properties : null;
      if (!properties) continue;
      for (const [key, property] of Object.entries(properties)) {
        if (key in defaults || !isObject(property)) continue;
        const { has, value } = defaultOf(property);
        if (has) defaults[key] = value;
      }
    }
    if (isObject(contributes.configurationDefaults)) {
      for (const [key, value] of Object.entries(contributes.configurationDefaults)) {
        if (isLanguageKey(key) && isObject(value) && isObject(defaults[key])) Object.assign(defaults[key], value);
        else if (!(key in defaults) || isLanguageKey(key)) defaults[key] = clone(value);
      }
    }
  }
  return defaults;
}

// The language a configuration scope names: {languageId}, a TextDocument, or {uri, languageId}.
function languageOfScope(scope) {
  if (!scope || typeof scope !== 'object') return null;
  return typeof scope.languageId === 'string' ? scope.languageId : null;
}

// layers(): [defaults, user, workspace], each a flat object of settings.
function effectiveTree(layers, languageId) {
  const tree = {};
  for (const layer of layers) mergeInto(tree, treeOf(layer));
  for (const layer of layers) mergeInto(tree, languageTreeOf(layer, languageId));
  return tree;
}

const METHODS = new Set(['get', 'has', 'inspect', 'update']);

// A WorkspaceConfiguration for `section` (dotted) in `scope`. `update(key, value, target, language)`
// writes through the interface.
function configurationFor({ layers, section, scope, update }) {
  const languageId = languageOfScope(scope);
  const base = section ? String(section) : '';
  const full = (name) => (base ? (name ? `${base}.${name}` : base) : name);
  const sectionTree = () => {
    const { found, value } = valueAt(effectiveTree(layers(), languageId), base);
    return found && isObject(value) ? value : {};
  };
  const config = {
    get: (name, fallback) => {
      const { found, value } = valueAt(sectionTree(), name);
      return found ? value : fallback;
    },
    has: (name) => valueAt(sectionTree(), name).found,
    inspect: (name) => {
      const key = full(name);
      const [defaults, user, workspace] = layers();
      const pick = (tree) => {
        const { found, value } = valueAt(tree, key);
        return found ? value : undefined;
      };
      const result = { key, defaultValue: pick(treeOf(defaults)), globalValue: pick(treeOf(user)), workspaceValue: pick(treeOf(workspace)) };
      if (languageId) {
        Object.assign(result, {
          defaultLanguageValue: pick(languageTreeOf(defaults, languageId)),
          globalLanguageValue: pick(languageTreeOf(user, languageId)),
          workspaceLanguageValue: pick(languageTreeOf(workspace, languageId)),
          languageIds: [languageId],
        });
      }
      return result;
    },
    update: (name, value, target, overrideInLanguage) => update(full(name), value, target, overrideInLanguage && languageId ? languageId : null),
  };
  // The readable dictionary behind the configuration: the section's values as properties.
  for (const [key, value] of Object.entries(deepFreeze(sectionTree()))) {
    if (!METHODS.has(key)) Object.defineProperty(config, key, { value, enumerable: true });
  }
  return config;
}

module.exports = { configurationFor, contributedDefaults, effectiveTree };
