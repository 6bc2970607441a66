// The canvas of panes: the docking layout hosting every registered pane kind by its type, each in an
// error boundary of its own, with tabs that close through the workbench's questions. Loaded on its own
// (`Canvas.tsx`): an empty canvas at start is drawn without it.

import { Component, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import {
  DockviewReact,
  type DockviewReadyEvent,
  type IDockviewPanelHeaderProps,
  type IDockviewPanelProps,
  } from "dockview-react";
import "dockview-react/dist/styles/dockview.css";
import { X } from "lucide-react";
import { installPaneOpener } from "../layout/open_pane";
import { allPaneKinds, paneKind, useRegistry, type TabState } from "../layout/registry";
import {
  fitPanelToCanvasHeight,
  refitSessionGrid,
  floatPanel,
  noteActiveGroup,
  openPaneNow,
  PANE_TYPES,
  refreshDockState,
  setDockApi,
  toggleMaximize,
  useDock,
} from "../layout/dock";
import { openMenu } from "../ui/menu";
import { useUi } from "../ui/store";
import { scheduleSessionSave } from "../workspace/actions";
import { requestClosePane, splitActive } from "./panes";
import { PaneIcon } from "./icons";
import { WebviewTabIcon } from "../views/exthost_window/WebviewTabIcon";
import { PaneFault } from "./pane_fault";
import { TabBoundary } from "./tab_boundary";
import { FileIcon } from "../views/common/FileIcon";
import { GroupHeaderSlot } from "../layout/header_slot";
import { Watermark } from "./watermark";

class PaneBoundary extends Component<{ paneId: string; title: string; onClose(): void; children: ReactNode }, { error: unknown; key: number }> {
  state = { error: null as unknown, key: 0 };
  static getDerivedStateFromError(error: unknown) {
    return { error: error ?? new Error("Unknown error") };
  }
  componentDidCatch(error: unknown, info: { componentStack?: string | null }) {
    console.error(error, info.componentStack);
  }
  render() {
    if (!this.state.error) {
      return (
        <div key={this.state.key} className="pane-body" data-pane-id={this.props.paneId}>
          {this.props.children}
        </div>
      );
    }
    const message = this.state.error instanceof Error ? this.state.error.message : String(this.state.error);
    return (
      <div className="boundary pane-boundary" role="alert" data-pane-id={this.props.paneId}>
        <h2>{`${this.props.title || "This pane"} stopped working`}</h2>
        <p>An error occurred while showing this pane. The rest of the window keeps working.</p>
        <pre className="boundary-error">{message}</pre>
        <div className="row">
          <button className="btn primary" onClick={() => this.setState((s) => ({ error: null, key: s.key + 1 }))}>
            Reload pane
          </button>
          <button className="btn" onClick={this.props.onClose}>
            Close pane
          </button>
        </div>
      </div>
    );
  }
}

function NotAvailable({ type }: { type: string }) {
  return (
    <div className="placeholder">
      <p>{`The ${type} pane is not available yet.`}</p>
    </div>
  );
}

function usePanelFlags(props: IDockviewPanelProps) {
  const [flags, setFlags] = useState({ active: props.api.isActive && props.api.isVisible, title: props.api.title ?? "" });
  useEffect(() => {
    const update = () => setFlags({ active: props.api.isActive && props.api.isVisible, title: props.api.title ?? "" });
    const subs = [props.api.onDidActiveChange(update), props.api.onDidVisibilityChange(update), props.api.onDidTitleChange(update)];
    return () => subs.forEach((s) => s.dispose());
  }, [props.api]);
  return flags;
}

function makeHost(type: string) {
  return function PaneHost(props: IDockviewPanelProps) {
    const { active, title } = usePanelFlags(props);
    // A kind loaded after the start draws its panes once it registers.
    useRegistry((s) => s.version);
    const kind = paneKind(type);
    const close = () => void requestClosePane(props.api.id);
    return (
      <PaneBoundary paneId={props.api.id} title={title} onClose={close}>
        <PaneFault paneId={props.api.id} />
        {kind ? (
          <kind.component
            paneId={props.api.id}
            params={props.params ?? {}}
            active={active}
            setTitle={(t: string) => {
              props.api.setTitle(t);
              refreshDockState();
            }}
            setParams={(p: Record<string, unknown>) => props.api.updateParameters(p)}
            close={close}
          />
        ) : (
          <NotAvailable type={type} />
        )}
      </PaneBoundary>
    );
  };
}

const hosts = new Map<string, React.FunctionComponent<IDockviewPanelProps>>();
function hostOf(type: string) {
  let host = hosts.get(type);
  if (!host) hosts.set(type, (host = makeHost(type)));
  return host;
}

const noTabState = (): TabState => ({});

// The pane's whole parameters (the panel merges each update into them; the api only keeps the last update).
function useTabParams(props: IDockviewPanelHeaderProps): Record<string, unknown> {
  const current = () => ({ ...((props.containerApi.getPanel(props.api.id)?.params ?? props.params ?? {}) as Record<string, unknown>) });
  const [params, setParams] = useState<Record<string, unknown>>(current);
  useEffect(() => {
    const sub = props.api.onDidParametersChange(() => setParams(current()));
    return () => sub.dispose();
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [props.api]);
  return params;
}

function Tab(props: IDockviewPanelHeaderProps) {
  const [title, setTitle] = useState(props.api.title ?? "");
  useEffect(() => {
    const sub = props.api.onDidTitleChange((e) => setTitle(e.title));
    return () => sub.dispose();
  }, [props.api]);
  const id = props.api.id;
  const params = useTabParams(props);
  // A tab always shows the same kind of pane, so the kind's hook is called in the same order each time.
  const useState_ = paneKind(props.api.component)?.useTabState ?? noTabState;
  const state = useState_(id, params);
  const onMenu = (e: React.MouseEvent) => {
    e.preventDefault();
    e.stopPropagation();
    const maximised = props.containerApi.hasMaximizedGroup();
    props.api.setActive();
    openMenu(e.clientX, e.clientY, [
      { label: "Close", run: () => void requestClosePane(id) },
      {},
      { label: "Split Right", run: () => splitActive("right") },
      { label: "Split Down", run: () => splitActive("below") },
      { label: "Float", run: () => floatPanel(props.containerApi.getPanel(id)!) },
      { label: maximised ? "Restore Layout" : "Maximize", run: () => toggleMaximize(id) },
    ]);
  };
  const classes = ["tab", `type-${props.api.component}`];
  if (state.preview) classes.push("preview");
  if (state.dirty) classes.push("dirty");
  return (
    <div
      className={classes.join(" ")}
      title={title}
      data-pane-id={id}
      onMouseDown={(e) => {
        if (e.button === 1) {
          e.preventDefault();
          void requestClosePane(id);
        }
      }}
      // A double click keeps a preview tab.
      onDoubleClick={() => {
        if (params.preview) props.api.updateParameters({ ...params, preview: false });
      }}
      onContextMenu={onMenu}
    >
      {props.api.component === "editor" && typeof params.path === "string" ? (
        <FileIcon path={params.path} className="tab-icon" />
      ) : props.api.component === "webview" && typeof params.handle === "string" ? (
        <WebviewTabIcon handle={params.handle} />
      ) : (
        <PaneIcon type={props.api.component} agentColour={state.agentColour} />
      )}
      <span className="tab-title">{title}</span>
      {state.running && <span className="tab-running" title="Running" aria-label="Running" />}
      {state.dirty && <span className="tab-dirty" title="Unsaved changes" aria-label="Unsaved changes" />}
      <button
        className="tab-close"
        aria-label={`Close ${title}`}
        title="Close"
        onMouseDown={(e) => e.stopPropagation()}
        onClick={(e) => {
          e.stopPropagation();
          void requestClosePane(id);
        }}
      >
        <X size={14} />
      </button>
    </div>
  );
}

function SafeTab(props: IDockviewPanelHeaderProps) {
  return (
    <TabBoundary paneId={props.api.id} title={props.api.title ?? ""}>
      <Tab {...props} />
    </TabBoundary>
  );
}

const DOCK_THEME = { name: "zolt", className: "dockview-theme-zolt" };

export function DockCanvas() {
  // Kinds registered after the canvas is up (the views loaded after the start) join the map; a kind's
  // host stays the same component, so its panes are not rebuilt.
  const registered = useRegistry((s) => s.version);
  const components = useMemo(() => {
    const map: Record<string, React.FunctionComponent<IDockviewPanelProps>> = {};
    for (const type of [...PANE_TYPES, ...allPaneKinds().map((k) => k.type)]) map[type] = hostOf(type);
    return map;
  }, [registered]);
  useEffect(() => () => {
    installPaneOpener(null);
    setDockApi(null);
  }, []);
  const onReady = (event: DockviewReadyEvent) => {
    const api = event.api;
    setDockApi(api);
    const changed = () => {
      refreshDockState();
      scheduleSessionSave();
    };
    api.onDidLayoutChange(changed);
    api.onDidActivePanelChange(() => {
      refreshDockState();
      // The settings overlay gives way to whatever pane becomes active.
      useUi.setState({ settingsOpen: false });
    });
    api.onDidActiveGroupChange((g) => noteActiveGroup(g));
    api.onDidMaximizedGroupChange(() => refreshDockState());
    installPaneOpener((request) => {
      try {
        const id = openPaneNow(request);
        useUi.setState({ settingsOpen: false });
        return id;
      } catch (error) {
        console.error(error);
        return "";
      }
    });
  };
  const ready = useDock((s) => s.ready);
  const host = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const element = host.current;
    if (!element) return;
    // The grid is refitted once the size has settled (a window dragged to size resizes many times) and
    // the docking library has laid itself out at it.
    let settle = 0;
    let frame = 0;
    const observer = new ResizeObserver(() => {
      fitPanelToCanvasHeight(element.clientHeight);
      window.clearTimeout(settle);
      settle = window.setTimeout(() => {
        frame = requestAnimationFrame(() => refitSessionGrid());
      }, 150);
    });
    observer.observe(element);
    return () => {
      observer.disconnect();
      window.clearTimeout(settle);
      cancelAnimationFrame(frame);
    };
  }, []);
  return (
    <div ref={host} className={`canvas${ready ? " ready" : ""}`}>
      <DockviewReact
        className="dockview-theme-zolt"
        // The theme's class reaches every part of the canvas, the bottom panel included; without it
        // the library's own dark theme colours the panel whatever the window's theme is.
        theme={DOCK_THEME}
        components={components}
        defaultTabComponent={SafeTab}
        // The rest of each tab row is the visible pane's header: its state and actions.
        rightHeaderActionsComponent={GroupHeaderSlot}
        watermarkComponent={Watermark}
        onReady={onReady}
        disableFloatingGroups={false}
      />
    </div>
  );
}
