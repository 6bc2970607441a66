// Saved bookmarks with search, copy, rename and delete.
import { useCallback, useEffect, useState } from "react";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import { confirm, notify, prompt } from "../../ui/notify";
import { copyText } from "../common/clipboard";

interface Bookmark {
  id: number;
  label: string;
  kind: string;
  content: string;
  source: string | null;
  engine: string | null;
  sessionId: number | null;
  workspace: string | null;
  createdMs: number;
}

export function BookmarksPane() {
  const [query, setQuery] = useState("");
  const [items, setItems] = useState<Bookmark[] | null>(null);

  const load = useCallback(async (text: string) => {
    try {
      setItems(await api.bookmarks.bookmark_list<Bookmark[]>({ query: text || null, limit: 500 }));
    } catch (error) {
      notify("error", errorMessage(error));
    }
  }, []);

  useEffect(() => {
    const timer = setTimeout(() => void load(query), 150);
    return () => clearTimeout(timer);
  }, [query, load]);

  const rename = async (b: Bookmark) => {
    const label = await prompt("Rename Bookmark", b.label, "New name", "", (v) => (v.trim() ? null : "A name is required."));
    if (label === null || label === b.label) return;
    try {
      await api.bookmarks.bookmark_rename({ id: b.id, label });
    } catch (error) {
      notify("error", errorMessage(error));
    }
    void load(query);
  };

  const remove = async (b: Bookmark) => {
    if (!(await confirm("Delete Bookmark", `Delete the bookmark "${b.label}"?`, "Delete", true))) return;
    try {
      await api.bookmarks.bookmark_delete({ id: b.id });
    } catch (error) {
      notify("error", errorMessage(error));
    }
    void load(query);
  };

  return (
    <div className="zv-pane zv-bookmarks" data-pane="bookmarks">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">Bookmarks</span>
        <input className="zv-filter" aria-label="Search bookmarks" placeholder="Search bookmarks" value={query} onChange={(e) => setQuery(e.target.value)} />
      </div>
      {items && items.length === 0 && <div className="zv-muted zv-pad">{query ? "No bookmarks match." : "No bookmarks yet."}</div>}
      <ul className="zv-list">
        {(items ?? []).map((b) => (
          <li key={b.id} className="zv-bookmark" data-bookmark={b.id}>
            <div className="zv-bookmark-head">
              <strong>{b.label}</strong>
              <span className="zv-muted"> · {b.kind}{b.engine ? ` · ${b.engine}` : ""} · {new Date(b.createdMs).toLocaleString()}</span>
              <span className="zv-spacer" />
              <button className="zv-small" onClick={() => void copyText(b.content).then(() => notify("info", "Copied."))}>
                Copy
              </button>
              <button className="zv-small" onClick={() => void rename(b)}>
                Rename
              </button>
              <button className="zv-small" onClick={() => void remove(b)}>
                Delete
              </button>
            </div>
            <pre className="zv-bookmark-content">{b.content.length > 2000 ? `${b.content.slice(0, 2000)}…` : b.content}</pre>
          </li>
        ))}
      </ul>
    </div>
  );
}
