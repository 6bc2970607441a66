'use strict';
// `window.tabGroups` as the editors the interface shows: one group per view column, one text tab per
// editor, the active editor's tab active. Extensions (and the language client they bundle) read the
// tabs to learn which documents the user has open.

const path = require('path');

function install({ EventEmitter, TabInputText, editorsApi }) {
  const tabsChanged = new EventEmitter();
  const groupsChanged = new EventEmitter();
  let groups = [];

  function build() {
    const active = editorsApi.activeTextEditor;
    const byColumn = new Map();
    for (const editor of editorsApi.visibleTextEditors) {
      const column = editor.viewColumn || 1;
      if (!byColumn.has(column)) byColumn.set(column, []);
      byColumn.get(column).push(editor);
    }
    const activeColumn = active ? active.viewColumn || 1 : [...byColumn.keys()][0];
    return [...byColumn.keys()]
      .sort((a, b) => a - b)
      .map((column) => {
        const group = { viewColumn: column, isActive: column === activeColumn, tabs: [], activeTab: undefined };
        for (const editor of byColumn.get(column)) {
          const document = editor.document;
          const tab = {
            label: path.posix.basename(document.uri.path),
            group,
            input: new TabInputText(document.uri),
            get isDirty() {
              return document.isDirty;
            },
            isActive: editor === active || (!active && group.tabs.length === 0),
            isPinned: false,
            isPreview: false,
          };
          group.tabs.push(tab);
          if (tab.isActive) group.activeTab = tab;
        }
        if (!group.activeTab) group.activeTab = group.tabs[0];
        return group;
      });
  }

  const keyOf = (tab) => `${tab.group.viewColumn}:${tab.input.uri.toString()}`;

  function refresh() {
    const before = groups;
    groups = build();
    const old = new Map(before.flatMap((group) => group.tabs).map((tab) => [keyOf(tab), tab]));
    const now = new Map(groups.flatMap((group) => group.tabs).map((tab) => [keyOf(tab), tab]));
    const opened = [...now.keys()].filter((key) => !old.has(key)).map((key) => now.get(key));
    const closed = [...old.keys()].filter((key) => !now.has(key)).map((key) => old.get(key));
    const changed = [...now.keys()].filter((key) => old.has(key) && old.get(key).isActive !== now.get(key).isActive).map((key) => now.get(key));
    const oldColumns = before.map((group) => group.viewColumn);
    const newColumns = groups.map((group) => group.viewColumn);
    if (oldColumns.join() !== newColumns.join() || before.some((group, index) => groups[index] && group.isActive !== groups[index].isActive)) {
      groupsChanged.fire({
        opened: groups.filter((group) => !oldColumns.includes(group.viewColumn)),
        closed: before.filter((group) => !newColumns.includes(group.viewColumn)),
        changed: groups.filter((group) => oldColumns.includes(group.viewColumn)),
      });
    }
    if (opened.length || closed.length || changed.length) tabsChanged.fire({ opened, closed, changed });
  }

  editorsApi.onDidChangeVisibleTextEditors(refresh);
  editorsApi.onDidChangeActiveTextEditor(refresh);

  const fallbackGroup = { viewColumn: 1, isActive: true, tabs: [], activeTab: undefined };
  return {
    get all() {
      return groups.length ? groups : [fallbackGroup];
    },
    get activeTabGroup() {
      return groups.find((group) => group.isActive) || groups[0] || fallbackGroup;
    },
    onDidChangeTabs: tabsChanged.event,
    onDidChangeTabGroups: groupsChanged.event,
    // Tabs belong to the user here: an extension cannot close them.
    close: async () => false,
  };
}

module.exports = { install };
