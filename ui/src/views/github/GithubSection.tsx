// The GitHub section of the Source Control view: the connection (with the device code while it is
// being made) and the overview of the listed repository: open pull requests, open issues and the
// latest workflow runs.

import { useEffect, useState } from "react";
import { Copy, ExternalLink, RefreshCw } from "lucide-react";
import type { GithubCheck, GithubItem, GithubOverview } from "../../api/github_types";
import { checkStateKind, checkStateText, expiryText, NOT_SET_UP } from "../../github/model";
import { cancelConnect, connectGithub, loadOverview, openOnGithub, refreshConnection, useGithub } from "../../github/store";
import { notify } from "../../ui/notify";
import "./github.css";

function CodePanel() {
  const flow = useGithub((s) => s.flow);
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    const timer = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(timer);
  }, []);
  if (!flow) return <div className="zv-gh-note">Asking GitHub for a code…</div>;
  const left = flow.expiresIn - (now - flow.startedMs) / 1000;
  const copy = () =>
    void navigator.clipboard?.writeText(flow.userCode).then(
      () => notify("info", "Copied the code"),
      () => notify("error", "Could not copy the code"),
    );
  return (
    <div className="zv-gh-flow" role="status">
      <div>Enter this code on GitHub:</div>
      <div className="zv-gh-code-row">
        <code className="zv-gh-code">{flow.userCode}</code>
        <button className="zv-icon" aria-label="Copy Code" title="Copy Code" onClick={copy}>
          <Copy size={14} />
        </button>
      </div>
      <div className="zv-gh-note">
        at <span className="zv-gh-uri">{flow.verificationUri}</span> · {expiryText(left)} left
      </div>
      <button className="zv-button" onClick={cancelConnect}>
        Cancel
      </button>
    </div>
  );
}

function ItemList({ title, group, items }: { title: string; group: string; items: GithubItem[] }) {
  return (
    <div className="zv-gh-list" data-gh={group}>
      <div className="zv-gh-list-title">
        {title} <span className="zv-count">{items.length}</span>
      </div>
      {items.length === 0 && <div className="zv-gh-note">None open.</div>}
      <ul>
        {items.map((item) => (
          <li key={item.number} className="zv-gh-item" data-number={item.number} title={item.url} onClick={() => openOnGithub(item.url)}>
            <span className="zv-gh-number">#{item.number}</span>
            <span className="zv-gh-title">{item.title}</span>
            {item.draft && <span className="zv-gh-draft">draft</span>}
            {item.author && <span className="zv-file-folder">{item.author}</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}

function CheckList({ checks }: { checks: GithubCheck[] }) {
  return (
    <div className="zv-gh-list" data-gh="checks">
      <div className="zv-gh-list-title">
        Checks <span className="zv-count">{checks.length}</span>
      </div>
      {checks.length === 0 && <div className="zv-gh-note">No workflow runs.</div>}
      <ul>
        {checks.map((check, index) => (
          <li key={`${check.url}:${index}`} className="zv-gh-item" title={check.url} onClick={() => openOnGithub(check.url)}>
            <span className={`zv-gh-state zv-gh-state-${checkStateKind(check)}`}>{checkStateText(check)}</span>
            <span className="zv-gh-title">{check.name}</span>
            {check.branch && <span className="zv-file-folder">{check.branch}</span>}
          </li>
        ))}
      </ul>
    </div>
  );
}

function Overview({ overview }: { overview: GithubOverview }) {
  return (
    <div className="zv-gh-overview" data-gh-repo={`${overview.owner}/${overview.repo}`}>
      <button className="zv-gh-repo" title={overview.url} onClick={() => openOnGithub(overview.url)}>
        {overview.owner}/{overview.repo} <ExternalLink size={12} />
      </button>
      <ItemList title="Pull Requests" group="pulls" items={overview.pulls} />
      <ItemList title="Issues" group="issues" items={overview.issues} />
      <CheckList checks={overview.checks} />
    </div>
  );
}

export function GithubSection({ repoRoot }: { repoRoot: string | null }) {
  const { connection, connecting, overview, overviewFor, overviewLoading, overviewError } = useGithub();
  const [open, setOpen] = useState(true);
  const connected = connection?.connected ?? false;

  useEffect(() => {
    if (connection === null) void refreshConnection();
  }, [connection]);
  useEffect(() => {
    if (connected && repoRoot && overviewFor !== repoRoot) void loadOverview(repoRoot);
  }, [connected, repoRoot, overviewFor]);

  let body: JSX.Element;
  if (connecting) {
    body = <CodePanel />;
  } else if (!connection) {
    body = <div className="zv-gh-note">Reading the GitHub connection…</div>;
  } else if (!connected) {
    body = connection.configured ? (
      <div className="zv-gh-connect">
        <div className="zv-gh-note">Connect GitHub to see pull requests, issues and checks, and to pull and push with it.</div>
        <button className="zv-primary" onClick={() => void connectGithub()}>
          Connect GitHub…
        </button>
      </div>
    ) : (
      <div className="zv-gh-note">{NOT_SET_UP}.</div>
    );
  } else {
    const forThis = overviewFor === repoRoot;
    body = (
      <>
        <div className="zv-gh-account">
          {connection.login ? `Connected as ${connection.login}` : "Connected"}
          {connection.problem && <div className="zv-gh-problem">{connection.problem}</div>}
        </div>
        {!repoRoot && <div className="zv-gh-note">No repository is listed.</div>}
        {repoRoot && forThis && overviewLoading && <div className="zv-gh-note">Asking GitHub…</div>}
        {repoRoot && forThis && !overviewLoading && overviewError !== null && <div className="zv-gh-problem">{overviewError}</div>}
        {repoRoot && forThis && !overviewLoading && overview === null && (
          <div className="zv-gh-note">This repository's remote is not on GitHub.</div>
        )}
        {repoRoot && forThis && !overviewLoading && overview && <Overview overview={overview} />}
      </>
    );
  }

  return (
    <div className="zv-group zv-github" data-group="github">
      <div className="zv-group-head" onClick={() => setOpen(!open)}>
        <span className="zv-chevron">{open ? "▾" : "▸"}</span>
        <span className="zv-group-title">GitHub</span>
        <span className="zv-group-actions" onClick={(event) => event.stopPropagation()}>
          <button
            className="zv-icon"
            aria-label="Refresh GitHub"
            title="Refresh GitHub"
            onClick={() => {
              void refreshConnection();
              if (connected && repoRoot) void loadOverview(repoRoot);
            }}
          >
            <RefreshCw size={14} />
          </button>
        </span>
      </div>
      {open && <div className="zv-gh-body">{body}</div>}
    </div>
  );
}
