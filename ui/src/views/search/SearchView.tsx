// Search and replace in the workspace's files: match case, whole word, regular expression, globs to
// include and exclude, results per file with line numbers, "Replace in File" and "Replace All".
import { useEffect, useRef } from "react";
import { FileIcon } from "../common/FileIcon";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import type { SideViewProps } from "../../layout/registry";
import { useSetting } from "../../settings/effective";
import { confirm, notify } from "../../ui/notify";
import { useWorkspace } from "../../workspace/store";
import { basename, dirname, relativePath } from "../common/paths";
import { dirtyPaths } from "../editor/documents";
import { openFile } from "../editor/open_file";
import { buildQuery, groupByRoot, replaceTargets, splitPreview, summary } from "./query";
import { useSearch, type FileMatches, type SearchResults } from "./store";

let latest = 0;

// Runs the search in the form; only the answer to the latest request is kept.
export async function runSearch(settingExclude: string): Promise<void> {
  const form = useSearch.getState();
  const mine = ++latest;
  if (!form.pattern) {
    useSearch.setState({ results: null, searching: false, error: null });
    return;
  }
  useSearch.setState({ searching: true, error: null });
  try {
    const results = await api.search.search_workspace<SearchResults>({ query: buildQuery(form, settingExclude) });
    if (mine !== latest) return;
    useSearch.setState({ results, searching: false });
  } catch (error) {
    if (mine !== latest) return;
    useSearch.setState({ results: null, searching: false, error: errorMessage(error) });
  }
}

interface ReplaceSummary {
  filesChanged: number;
  replacements: number;
  failed: [string, string][];
}

async function replaceIn(files: FileMatches[], settingExclude: string, askFirst: boolean): Promise<void> {
  const form = useSearch.getState();
  const { paths, skipped } = replaceTargets(files, new Set(dirtyPaths()));
  if (skipped.length) {
    notify("warning", `Skipped ${skipped.map(basename).join(", ")}: save or revert the unsaved changes first.`);
  }
  if (!paths.length) return;
  if (askFirst) {
    const count = files.filter((f) => paths.includes(f.path)).reduce((n, f) => n + f.matches.length, 0);
    const ok = await confirm(
      "Replace All",
      `Replace ${count} occurrence${count === 1 ? "" : "s"} in ${paths.length} file${paths.length === 1 ? "" : "s"} with "${form.replacement}"?`,
      "Replace",
    );
    if (!ok) return;
  }
  try {
    const result = await api.search.search_replace<ReplaceSummary>({
      query: buildQuery(form, settingExclude),
      replacement: form.replacement,
      paths,
    });
    for (const [path, message] of result.failed) notify("error", `Could not replace in ${basename(path)}: ${message}`);
    notify(
      "success",
      `Replaced ${result.replacements} occurrence${result.replacements === 1 ? "" : "s"} in ${result.filesChanged} file${result.filesChanged === 1 ? "" : "s"}.`,
    );
  } catch (error) {
    notify("error", errorMessage(error));
  }
  await runSearch(settingExclude);
}

export function SearchView(_props: Partial<SideViewProps> | object) {
  const form = useSearch();
  const roots = useWorkspace((s) => s.roots);
  const settingExclude = useSetting("search.exclude", "");
  const patternRef = useRef<HTMLInputElement>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    patternRef.current?.focus();
    patternRef.current?.select();
  }, [form.focusTick]);

  // Typing searches after a short pause; Enter searches at once.
  const schedule = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => void runSearch(settingExclude), 300);
  };
  const update = (change: Partial<typeof form>) => {
    useSearch.setState(change);
    schedule();
  };

  if (roots.length === 0) {
    return (
      <div className="zv-search zv-empty" data-view="search">
        <p>Open a folder to browse files, search and use source control.</p>
      </div>
    );
  }

  const results = form.results;
  const groups = results ? groupByRoot(results.files, roots) : [];

  return (
    <div className="zv-search" data-view="search">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">Search</span>
        <span className="zv-spacer" />
        <button
          className="zv-icon"
          title="Clear Search Results"
          aria-label="Clear Search Results"
          onClick={() => useSearch.setState({ pattern: "", results: null, error: null })}
        >
          <span className="codicon codicon-clear-all" />
        </button>
      </div>
      <div className="zv-search-form">
        <div className="zv-search-row">
          <button
            className="zv-icon"
            aria-label="Toggle Replace"
            aria-expanded={form.showReplace}
            onClick={() => useSearch.setState({ showReplace: !form.showReplace })}
          >
            <span className={`codicon codicon-chevron-${form.showReplace ? "down" : "right"}`} />
          </button>
          <div className="zv-input-box">
            <input
              ref={patternRef}
              aria-label="Search"
              placeholder="Search"
              value={form.pattern}
              spellCheck={false}
              onChange={(e) => update({ pattern: e.target.value })}
              onKeyDown={(e) => {
                if (e.key === "Enter") {
                  if (timer.current) clearTimeout(timer.current);
                  void runSearch(settingExclude);
                }
              }}
            />
            <Toggle label="Match Case" icon="case-sensitive" on={form.caseSensitive} onClick={() => update({ caseSensitive: !form.caseSensitive })} />
            <Toggle label="Match Whole Word" icon="whole-word" on={form.wholeWord} onClick={() => update({ wholeWord: !form.wholeWord })} />
            <Toggle label="Use Regular Expression" icon="regex" on={form.isRegex} onClick={() => update({ isRegex: !form.isRegex })} />
          </div>
        </div>
        {form.showReplace && (
          <div className="zv-search-row">
            <span className="zv-icon-space" />
            <div className="zv-input-box">
              <input
                aria-label="Replace"
                placeholder="Replace"
                value={form.replacement}
                spellCheck={false}
                onChange={(e) => useSearch.setState({ replacement: e.target.value })}
              />
              <button
                className="zv-icon"
                title="Replace All"
                aria-label="Replace All"
                disabled={!results?.files.length}
                onClick={() => results && void replaceIn(results.files, settingExclude, true)}
              >
                <span className="codicon codicon-replace-all" />
              </button>
            </div>
          </div>
        )}
        <button className="zv-link zv-globs-toggle" aria-expanded={form.showGlobs} onClick={() => useSearch.setState({ showGlobs: !form.showGlobs })}>
          {form.showGlobs ? "Hide" : "Show"} files to include and exclude
        </button>
        {form.showGlobs && (
          <>
            <label className="zv-field">
              <span>files to include</span>
              <input
                aria-label="files to include"
                placeholder="e.g. src/**, *.ts"
                value={form.include}
                spellCheck={false}
                onChange={(e) => update({ include: e.target.value })}
              />
            </label>
            <label className="zv-field">
              <span>files to exclude</span>
              <input
                aria-label="files to exclude"
                placeholder="e.g. dist, *.min.js"
                value={form.exclude}
                spellCheck={false}
                onChange={(e) => update({ exclude: e.target.value })}
              />
            </label>
          </>
        )}
      </div>
      <div className="zv-search-summary" aria-live="polite" data-search-summary>
        {form.searching ? "Searching…" : form.error ? <span className="zv-error">{form.error}</span> : results ? summary(results.totalMatches, results.files.length, results.truncated) : ""}
      </div>
      <div className="zv-search-results" role="tree">
        {groups.map((group) => (
          <div key={group.root ?? "-"}>
            {roots.length > 1 && group.root && <div className="zv-search-root">{basename(group.root)}</div>}
            {group.files.map((file) => (
              <FileResult key={file.path} file={file} roots={roots} showReplace={form.showReplace} onReplace={() => void replaceIn([file], settingExclude, false)} />
            ))}
          </div>
        ))}
      </div>
    </div>
  );
}

function Toggle({ label, icon, on, onClick }: { label: string; icon: string; on: boolean; onClick(): void }) {
  return (
    <button className={`zv-toggle${on ? " on" : ""}`} title={label} aria-label={label} aria-pressed={on} onClick={onClick}>
      <span className={`codicon codicon-${icon}`} />
    </button>
  );
}

function FileResult({ file, roots, showReplace, onReplace }: { file: FileMatches; roots: string[]; showReplace: boolean; onReplace(): void }) {
  const collapsed = useSearch((s) => !!s.collapsed[file.path]);
  const replacement = useSearch((s) => s.replacement);
  const folder = relativePath(roots, dirname(file.path));
  return (
    <div className="zv-search-file" data-file={file.path}>
      <div
        className="zv-row zv-search-file-head"
        role="treeitem"
        aria-expanded={!collapsed}
        onClick={() => useSearch.setState((s) => ({ collapsed: { ...s.collapsed, [file.path]: !collapsed } }))}
      >
        <span className={`codicon codicon-chevron-${collapsed ? "right" : "down"}`} />
        <FileIcon path={file.path} />
        <span className="zv-name">{basename(file.path)}</span>
        {folder && <span className="zv-muted zv-folder">{folder}</span>}
        <span className="zv-spacer" />
        {showReplace && (
          <button
            className="zv-icon"
            title="Replace in File"
            aria-label="Replace in File"
            onClick={(e) => {
              e.stopPropagation();
              onReplace();
            }}
          >
            <span className="codicon codicon-replace" />
          </button>
        )}
        <span className="zv-badge">{file.matches.length}</span>
      </div>
      {!collapsed &&
        file.matches.map((m, i) => {
          const [before, match, after] = splitPreview(m.preview, m.previewStart, m.length, m.column);
          return (
            <div
              key={i}
              className="zv-row zv-search-match"
              role="treeitem"
              data-line={m.line}
              title={`Line ${m.line}, column ${m.column}`}
              onClick={() => openFile(file.path, { preview: true, reveal: { line: m.line, column: m.column, length: m.length } })}
            >
              <span className="zv-line-number">{m.line}</span>
              <span className="zv-preview">
                <span className="zv-preview-before">
                  {/* Spaces at the end of a right-to-left box would be dropped; fixed ones stay. */}
                  <span>{before.replace(/ +$/, (spaces) => "\u00a0".repeat(spaces.length))}</span>
                </span>
                <mark className={showReplace && replacement !== undefined ? "zv-replaced" : undefined}>{match}</mark>
                {showReplace && <ins className="zv-replacement">{replacement}</ins>}
                <span className="zv-preview-after">{after}</span>
              </span>
            </div>
          );
        })}
    </div>
  );
}
