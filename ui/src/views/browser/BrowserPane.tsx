// The Browser pane: an address bar with back, forward and reload, the page problems its page log
// reports, and buttons that hand the problems or a picture of the page to an agent. The page itself is
// a native view that the back end lays over the element reserved for it here.

import { useEffect, useRef, useState } from "react";
import { AlertTriangle, ArrowLeft, ArrowRight, Camera, RotateCw, Send, X } from "lucide-react";
import { api } from "../../api";
import { errorMessage } from "../../bridge";
import type { PaneProps } from "../../layout/registry";
import { addressFromInput, hostTitle, isWebAddress } from "./address";
import { sendErrorsToAgent, sendScreenshotToAgent, type AgentTag } from "./agent_send";
import { AgentStrip } from "./AgentStrip";
import { useAgentPanes } from "./agent_panes";
import { MAX_REMAKES } from "./events";
import { cancelClose, closeViewSoon, openView } from "./life";
import { countByLevel, type Problem } from "./problems";
import { EMPTY_VIEW, forgetPane, updatePane, useBrowser } from "./store";
import { attachSurface, detachSurface, replacePane } from "./surface";
import "./browser.css";

export interface BrowserParams {
  url?: string;
  agent?: AgentTag | null;
  profile?: "agents" | null;
}

type Status = { kind: "starting" } | { kind: "ready" } | { kind: "failed"; message: string };

// The address bars of the open panes, so the window's "focus address bar" command can reach them.
const addressBars = new Map<string, () => void>();

export function focusAddressBar(pane: string): boolean {
  const focus = addressBars.get(pane);
  if (!focus) return false;
  focus();
  return true;
}

const RESET_FAILED = "This system's browser view could not start.";
const KEEPS_CLOSING = "The browser keeps closing";

function startFailure(error: unknown, resetFailed: boolean): string {
  return resetFailed ? `${RESET_FAILED} ${errorMessage(error)}` : errorMessage(error);
}

function ProblemRow({ problem }: { problem: Problem }) {
  return (
    <li className={`zv-browser-problem level-${problem.level}`}>
      <span className="zv-browser-problem-kind">{problem.kind === "network" ? "request" : problem.kind}</span>
      <span className="zv-browser-problem-text">{problem.text}</span>
      {problem.where && <span className="zv-browser-problem-where">{problem.where}</span>}
    </li>
  );
}

export function BrowserPane({ paneId, params, setTitle, setParams }: PaneProps<BrowserParams>) {
  const view = useBrowser((s) => s.panes[paneId]) ?? EMPTY_VIEW;
  const viewport = useRef<HTMLDivElement>(null);
  const addressInput = useRef<HTMLInputElement>(null);
  const [status, setStatus] = useState<Status>({ kind: "starting" });
  const [typed, setTyped] = useState<string | null>(null);
  const [addressError, setAddressError] = useState<string | null>(null);
  const [still, setStill] = useState<string | null>(null);
  const [showProblems, setShowProblems] = useState(false);
  const profile = params.profile === "agents" ? "agents" : null;
  const startUrl = typeof params.url === "string" ? params.url : "";
  const paramsRef = useRef(params);
  paramsRef.current = params;

  // The native view lives as long as the pane; a pane moved to another group keeps its view.
  useEffect(() => {
    let cancelled = false;
    updatePane(paneId, {});
    if (cancelClose(paneId)) {
      setStatus({ kind: "ready" });
    } else {
      let resetDone = false;
      openView(paneId, profile, startUrl, () => (resetDone = true)).then(
        () => !cancelled && setStatus({ kind: "ready" }),
        (error: unknown) => !cancelled && setStatus({ kind: "failed", message: startFailure(error, !resetDone) }),
      );
      if (!isWebAddress(startUrl)) requestAnimationFrame(() => addressInput.current?.focus());
    }
    return () => {
      cancelled = true;
      closeViewSoon(paneId, () => forgetPane(paneId));
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [paneId]);

  // The page's process ended: the view is made again at the pane's address, a few times at most.
  useEffect(() => {
    if (view.gone === 0) return;
    if (view.gone > MAX_REMAKES) {
      setStatus({ kind: "failed", message: KEEPS_CLOSING });
      return;
    }
    let cancelled = false;
    setStatus({ kind: "starting" });
    const url = view.url || startUrl;
    openView(paneId, profile, url).then(
      () => {
        if (cancelled) return;
        setStatus({ kind: "ready" });
        replacePane(paneId);
      },
      (error: unknown) => !cancelled && setStatus({ kind: "failed", message: errorMessage(error) }),
    );
    return () => {
      cancelled = true;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [view.gone]);

  // Only a view that exists is placed; a failed pane shows its message in the reserved place.
  useEffect(() => {
    if (status.kind !== "ready" || !viewport.current) return;
    attachSurface(paneId, viewport.current, { showStill: setStill });
    return () => detachSurface(paneId);
  }, [paneId, status.kind]);

  // The tab shows the page's host; the saved layout reopens the last address.
  const shownUrl = view.url || startUrl;
  useEffect(() => {
    setTitle(hostTitle(shownUrl));
    if (view.url && isWebAddress(view.url) && view.url !== paramsRef.current.url) setParams({ ...paramsRef.current, url: view.url });
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [shownUrl, view.url]);

  useEffect(() => {
    addressBars.set(paneId, () => {
      // The keyboard leaves the page for the interface first, or the field cannot take it.
      void api.browser.browser_focus({ pane: null }).catch(() => {});
      addressInput.current?.focus();
      addressInput.current?.select();
    });
    return () => void addressBars.delete(paneId);
  }, [paneId]);

  const go = (action: "back" | "forward" | "reload" | "stop") => {
    setAddressError(null);
    api.browser.browser_go({ pane: paneId, action }).catch((error: unknown) => setAddressError(errorMessage(error)));
  };

  const open = () => {
    const target = addressFromInput(typed ?? shownUrl);
    if ("error" in target) {
      setAddressError(target.error);
      return;
    }
    setAddressError(null);
    // What was typed stays in the field until the back end took it; the page's events bring the address.
    api.browser.browser_go({ pane: paneId, action: "navigate", url: target.url }).then(
      () => setTyped(null),
      (error: unknown) => setAddressError(errorMessage(error)),
    );
  };

  const { errors, warnings } = countByLevel(view.problems.items);
  const problemCount = view.problems.items.length;
  const tag = params.agent ?? null;
  const disabled = status.kind !== "ready";
  const agentUse = useAgentPanes((s) => s.panes[paneId]);

  return (
    <div className="zv-browser" data-browser-pane={paneId}>
      <div className="zv-browser-head">
        <div className="zv-browser-bar">
          <button className="icon-btn" title="Back" aria-label="Back" disabled={disabled || !view.back} onClick={() => go("back")}>
            <ArrowLeft size={16} />
          </button>
          <button className="icon-btn" title="Forward" aria-label="Forward" disabled={disabled || !view.forward} onClick={() => go("forward")}>
            <ArrowRight size={16} />
          </button>
          {view.loading ? (
            <button className="icon-btn" title="Stop" aria-label="Stop" disabled={disabled} onClick={() => go("stop")}>
              <X size={16} />
            </button>
          ) : (
            <button className="icon-btn" title="Reload" aria-label="Reload" disabled={disabled} onClick={() => go("reload")}>
              <RotateCw size={16} />
            </button>
          )}
          <input
            ref={addressInput}
            className="zv-browser-address"
            aria-label="Address"
            spellCheck={false}
            placeholder="Type an address (http or https) and press Enter"
            value={typed ?? (isWebAddress(shownUrl) ? shownUrl : "")}
            onChange={(e) => setTyped(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Enter") {
                e.preventDefault();
                open();
              } else if (e.key === "Escape") {
                setTyped(null);
                setAddressError(null);
              }
            }}
            onBlur={() => setTyped((t) => (t === null || t === "" ? null : t))}
            disabled={status.kind === "failed"}
          />
          {view.loading && <span className="zv-browser-loading" aria-label="Loading" title="Loading" />}
          <button
            className={`zv-browser-problems-btn${errors ? " has-errors" : warnings ? " has-warnings" : ""}`}
            title="Page problems"
            aria-label="Page problems"
            aria-pressed={showProblems}
            onClick={() => setShowProblems((v) => !v)}
          >
            <AlertTriangle size={14} />
            <span className="zv-browser-problem-count">{problemCount}</span>
          </button>
          <button className="btn small" title="Send errors to agent" disabled={!problemCount} onClick={() => void sendErrorsToAgent(paneId, tag)}>
            <Send size={13} /> Send errors to agent
          </button>
          <button className="btn small" title="Send screenshot to agent" disabled={disabled} onClick={() => void sendScreenshotToAgent(paneId, tag)}>
            <Camera size={13} /> Send screenshot to agent
          </button>
        </div>
        {agentUse && <AgentStrip pane={paneId} use={agentUse} />}
        {(addressError || tag || view.changed) && (
          <div className="zv-browser-notes">
            {addressError && <span className="zv-browser-error" role="alert">{addressError}</span>}
            {tag && <span className="zv-browser-agent">{`Opened for ${tag.name || `agent #${tag.session}`}${profile ? " (agents' profile)" : ""}`}</span>}
            {view.changed && view.fixBy && <span className="zv-browser-changed">Files changed: the page reloads when the agent's turn ends.</span>}
          </div>
        )}
      </div>
      <div className="zv-browser-body">
        <div className="zv-browser-view" ref={viewport}>
          {still && status.kind === "ready" && <img className="zv-browser-still" alt="" src={`data:image/jpeg;base64,${still}`} />}
          {status.kind === "starting" && <p className="zv-browser-message">Starting the page…</p>}
          {status.kind === "failed" && (
            <p className="zv-browser-message failed" role="alert">
              {status.message}
            </p>
          )}
        </div>
        {showProblems && (
          <div className="zv-browser-problems" aria-label="Page problems list">
            {problemCount === 0 ? (
              <p className="muted">This page reports no problems.</p>
            ) : (
              <ul>
                {view.problems.items.map((p, i) => (
                  <ProblemRow key={i} problem={p} />
                ))}
              </ul>
            )}
            {view.problems.dropped > 0 && <p className="muted">{`${view.problems.dropped} more were left out.`}</p>}
          </div>
        )}
      </div>
    </div>
  );
}
