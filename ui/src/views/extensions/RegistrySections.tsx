// The registry side of the Extensions view: search of the Open VSX registry with icons, details and
// Install; updates of installed extensions; and the extensions installed for VS Code with Install All.

import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { Download, RefreshCw, Search } from "lucide-react";
import { api } from "../../api";
import type {
  ExtensionDetails,
  ExtensionSearchPage,
  ExtensionUpdate,
  VscodeExtensionPair,
} from "../../api/ext_registry_types";
import { errorMessage } from "../../bridge";
import { notify } from "../../ui/notify";
import { installMany, installOne, registryIcon } from "./registry_actions";
import { extensionsChanged, onExtensionsChanged } from "./registry_events";
import {
  installedIndex,
  resultRow,
  searchTooLong,
  vscodeMissing,
  type InstalledIndex,
  type ResultRow,
} from "./registry_model";
import "./registry.css";

type SectionFrame = (props: { title: string; count?: number; children: ReactNode }) => ReactNode;

const SEARCH_DELAY_MS = 350;
const PAGE_SIZE = 30;

// The installed extensions (id and version) and the updates found for them, read again after changes.
function useInstalled(visible: boolean) {
  const [installed, setInstalled] = useState<InstalledIndex>(new Map());
  const [updates, setUpdates] = useState<ExtensionUpdate[]>([]);
  const [checking, setChecking] = useState(false);
  const [updateError, setUpdateError] = useState<string | null>(null);

  const readInstalled = useCallback(async () => {
    try {
      setInstalled(installedIndex(await api.ext.ext_installed<{ id: string; version: string }[]>()));
    } catch {
      setInstalled(new Map());
    }
  }, []);
  const checkUpdates = useCallback(async () => {
    setChecking(true);
    try {
      setUpdates(await api.ext.ext_updates<ExtensionUpdate[]>());
      setUpdateError(null);
    } catch (failure) {
      setUpdateError(`Could not check for updates: ${errorMessage(failure)}`);
    } finally {
      setChecking(false);
    }
  }, []);

  useEffect(() => {
    if (!visible) return;
    void readInstalled();
    void checkUpdates();
    return onExtensionsChanged(() => {
      void readInstalled();
      void checkUpdates();
    });
  }, [visible, readInstalled, checkUpdates]);
  return { installed, updates, checking, updateError, checkUpdates };
}

function RegistryIcon({ url }: { url: string | null }) {
  const [src, setSrc] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    setSrc(null);
    if (url) void registryIcon(url).then((data) => live && setSrc(data));
    return () => {
      live = false;
    };
  }, [url]);
  return src ? (
    <img className="zx-icon" src={src} alt="" data-loaded="1" />
  ) : (
    <span className="zx-icon zx-icon-empty" data-loaded="0" />
  );
}

function DetailsBox({ id }: { id: string }) {
  const [details, setDetails] = useState<ExtensionDetails | null>(null);
  const [error, setError] = useState<string | null>(null);
  useEffect(() => {
    let live = true;
    api.ext
      .ext_details<ExtensionDetails>({ id })
      .then((found) => live && setDetails(found))
      .catch((failure) => live && setError(errorMessage(failure)));
    return () => {
      live = false;
    };
  }, [id]);
  if (error) return <div className="zv-message-box zv-error">{error}</div>;
  if (!details) return <div className="zv-empty">Loading details…</div>;
  const facts: [string, string | null][] = [
    ["Publisher", details.publisher],
    ["Version", details.version],
    ["Published", details.published],
    ["License", details.license],
    ["Categories", details.categories.join(", ") || null],
    ["Depends on", details.dependencies.join(", ") || null],
    ["Bundles", details.bundled.join(", ") || null],
    ["Repository", details.repository],
  ];
  return (
    <div className="zx-details" data-details={id}>
      <dl>
        {facts
          .filter(([, value]) => value)
          .map(([label, value]) => (
            <div key={label} className="zx-fact">
              <dt>{label}</dt>
              <dd>{value}</dd>
            </div>
          ))}
      </dl>
      {details.readme && <pre className="zx-readme">{details.readme.slice(0, 4000)}</pre>}
    </div>
  );
}

function ResultItem({ row, busy, onInstall }: { row: ResultRow; busy: boolean; onInstall: (row: ResultRow) => void }) {
  const [open, setOpen] = useState(false);
  const label = row.action === "install" ? "Install" : row.action === "update" ? "Update" : "Installed";
  return (
    <li className="zx-row zx-result" data-ext={row.id} data-action-state={row.action}>
      <div className="zx-result-main" onClick={() => setOpen(!open)} title="Show details">
        <RegistryIcon url={row.iconUrl} />
        <div className="zx-result-text">
          <div className="zv-engine-top">
            <span className="zv-engine-name">{row.displayName}</span>
            <span className="zv-file-folder">{row.version}</span>
            {row.deprecated && <span className="zv-badge zv-badge-warn">Deprecated</span>}
          </div>
          <div className="zv-file-folder zx-description">{row.description}</div>
          <div className="zv-file-folder zx-meta">
            <span>{row.publisher}</span>
            {row.verified && <span className="zx-verified">✓</span>}
            <span>
              <Download size={10} /> {row.downloadsText}
            </span>
            {row.ratingText && <span>{row.ratingText}</span>}
          </div>
        </div>
        <button
          className="zv-small zx-install"
          data-action={row.action}
          disabled={busy || row.action === "installed"}
          title={row.action === "update" ? `Update from ${row.installedVersion} to ${row.version}` : undefined}
          onClick={(event) => {
            event.stopPropagation();
            onInstall(row);
          }}
        >
          {busy ? "Installing…" : label}
        </button>
      </div>
      {open && <DetailsBox id={row.id} />}
    </li>
  );
}

function MarketplaceSection({
  installed,
  updates,
}: {
  installed: InstalledIndex;
  updates: ExtensionUpdate[];
}) {
  const [query, setQuery] = useState("");
  const [page, setPage] = useState<ExtensionSearchPage | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [searching, setSearching] = useState(false);
  const [installing, setInstalling] = useState<string | null>(null);
  const asked = useRef(0);

  const search = useCallback(async (text: string, offset: number) => {
    if (searchTooLong(text)) {
      setError("The search is too long (at most 200 bytes).");
      return;
    }
    const ticket = ++asked.current;
    setSearching(true);
    try {
      const found = await api.ext.ext_search<ExtensionSearchPage>({ query: text, offset, size: PAGE_SIZE });
      if (ticket !== asked.current) return;
      setPage((before) => (offset > 0 && before ? { ...found, items: [...before.items, ...found.items] } : found));
      setError(null);
    } catch (failure) {
      if (ticket === asked.current) setError(`Registry search failed: ${errorMessage(failure)}`);
    } finally {
      if (ticket === asked.current) setSearching(false);
    }
  }, []);

  // Opening the view asks the registry nothing: a search starts once the user types, or when they ask
  // for the most downloaded list.
  useEffect(() => {
    if (!query.trim()) {
      asked.current++;
      setPage(null);
      setSearching(false);
      setError(null);
      return;
    }
    const timer = setTimeout(() => void search(query, 0), SEARCH_DELAY_MS);
    return () => clearTimeout(timer);
  }, [query, search]);

  const install = async (row: ResultRow) => {
    setInstalling(row.id);
    const outcome = await installOne(row.id);
    setInstalling(null);
    if (outcome.error !== undefined) {
      notify("error", `Could not install ${row.displayName}: ${outcome.error}`);
    } else {
      const extra = Math.max(0, (outcome.installed?.length ?? 1) - 1);
      const more = extra ? ` and ${extra} ${extra === 1 ? "dependency" : "dependencies"}` : "";
      notify("success", `Installed ${row.displayName}${more}.`);
    }
    extensionsChanged();
  };

  const rows = (page?.items ?? []).map((item) => resultRow(item, installed, updates));
  return (
    <div className="zx-marketplace">
      <div className="zx-search">
        <Search size={12} />
        <input
          className="zx-search-input"
          placeholder="Search extensions in Open VSX"
          aria-label="Search extensions"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        {searching && <RefreshCw size={12} className="zv-spin" />}
      </div>
      {error && <div className="zv-message-box zv-error">{error}</div>}
      {!page && !query.trim() && !searching && (
        <div className="zv-empty zx-idle">
          Type to search Open VSX.{" "}
          <button className="zv-small" data-action="most-downloaded" onClick={() => void search("", 0)}>
            Show Most Downloaded
          </button>
        </div>
      )}
      {page && !rows.length && !searching && <div className="zv-empty">No extensions found.</div>}
      <ul className="zv-files zx-results">
        {rows.map((row) => (
          <ResultItem key={row.id} row={row} busy={installing === row.id} onInstall={(r) => void install(r)} />
        ))}
      </ul>
      {page && page.items.length < page.total && (
        <button className="zv-small zx-more" disabled={searching} onClick={() => void search(query, page.items.length)}>
          More ({page.total - page.items.length})
        </button>
      )}
    </div>
  );
}

function UpdatesBox({ updates, checking, error, onCheck }: {
  updates: ExtensionUpdate[];
  checking: boolean;
  error: string | null;
  onCheck: () => void;
}) {
  const [progress, setProgress] = useState<string | null>(null);
  const run = async (items: ExtensionUpdate[]) => {
    await installMany(
      items.map((update) => ({ id: update.id, version: update.latest })),
      (done, total, id) => setProgress(done < total ? `Updating ${id} (${done + 1} of ${total})…` : null),
    );
  };
  return (
    <div className="zx-updates">
      <div className="zv-section-actions">
        <button className="zv-small" data-action="check-updates" disabled={checking} onClick={onCheck}>
          <RefreshCw size={12} className={checking ? "zv-spin" : ""} /> Check for Updates
        </button>
        {updates.length > 1 && (
          <button className="zv-small" data-action="update-all" disabled={progress !== null} onClick={() => void run(updates)}>
            Update All
          </button>
        )}
      </div>
      {error && <div className="zv-message-box zv-error">{error}</div>}
      {progress && <div className="zv-empty">{progress}</div>}
      {!updates.length && !checking && !error && <div className="zv-empty">All installed extensions are up to date.</div>}
      <ul className="zv-files">
        {updates.map((update) => (
          <li key={update.id} className="zx-row zx-update" data-ext={update.id}>
            <div className="zv-engine-top">
              <span className="zv-engine-name">{update.id}</span>
              <span className="zv-file-folder">
                {update.current || "?"} → {update.latest}
              </span>
              <button className="zv-small" data-action="update" disabled={progress !== null} onClick={() => void run([update])}>
                Update
              </button>
            </div>
          </li>
        ))}
      </ul>
    </div>
  );
}

function VscodeBox({ visible, installed }: { visible: boolean; installed: InstalledIndex }) {
  const [pairs, setPairs] = useState<VscodeExtensionPair[] | null>(null);
  const [progress, setProgress] = useState<string | null>(null);
  useEffect(() => {
    if (!visible || pairs) return;
    api.ext
      .ext_vscode_installed<VscodeExtensionPair[]>()
      .then(setPairs)
      .catch(() => setPairs([]));
  }, [visible, pairs]);
  const missing = pairs ? vscodeMissing(pairs, installed) : [];
  const installAll = async () => {
    await installMany(
      missing.map(([id]) => ({ id })),
      (done, total, id) => setProgress(done < total ? `Installing ${id} (${done + 1} of ${total})…` : null),
    );
  };
  if (!pairs) return <div className="zv-empty">Reading VS Code's extensions…</div>;
  if (!pairs.length) return <div className="zv-empty">No VS Code extensions found for this user.</div>;
  return (
    <div className="zx-vscode">
      <div className="zv-section-actions">
        <button
          className="zv-small"
          data-action="install-all"
          disabled={!missing.length || progress !== null}
          title="Install every extension of VS Code that is not installed here, from Open VSX"
          onClick={() => void installAll()}
        >
          Install All ({missing.length})
        </button>
      </div>
      {progress && <div className="zv-empty">{progress}</div>}
      <ul className="zv-files">
        {pairs.map(([id, version]) => (
          <li key={id} className="zx-row zx-vscode-item" data-ext={id}>
            <div className="zv-engine-top">
              <span className="zv-engine-name">{id}</span>
              <span className="zv-file-folder">{version}</span>
              {installed.has(id.toLowerCase()) && <span className="zv-badge">Installed</span>}
            </div>
          </li>
        ))}
      </ul>
    </div>
  );
}

export function RegistrySections({ Section, visible }: { Section: SectionFrame; visible: boolean }) {
  const { installed, updates, checking, updateError, checkUpdates } = useInstalled(visible);
  return (
    <>
      <Section title="Marketplace">{visible && <MarketplaceSection installed={installed} updates={updates} />}</Section>
      <Section title="Updates" count={updates.length}>
        <UpdatesBox updates={updates} checking={checking} error={updateError} onCheck={() => void checkUpdates()} />
      </Section>
      <Section title="VS Code Extensions">
        <VscodeBox visible={visible} installed={installed} />
      </Section>
    </>
  );
}
