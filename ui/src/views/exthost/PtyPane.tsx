// The "pty" pane: a terminal whose process an extension implements. The screen shows what the
// extension writes; keys and size changes go back to it through the host.
import { FitAddon } from "@xterm/addon-fit";
import { Terminal } from "@xterm/xterm";
import "@xterm/xterm/css/xterm.css";
import { useEffect, useRef } from "react";
import type { PaneProps } from "../../layout/registry";
import { extHost } from "../../exthost/runtime";
import { useExtHost } from "../../exthost/store";

export function PtyPane({ params, setTitle }: PaneProps<{ terminal?: string }>) {
  const id = String(params.terminal ?? "");
  const pty = useExtHost((s) => s.ptys[id]);
  const box = useRef<HTMLDivElement>(null);
  const term = useRef<Terminal | null>(null);
  const written = useRef(0);

  useEffect(() => {
    if (pty?.name) setTitle(pty.name);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [pty?.name]);

  useEffect(() => {
    if (!box.current || !pty) return;
    const terminal = new Terminal({ convertEol: false, fontSize: 13, scrollback: 5000 });
    const fit = new FitAddon();
    terminal.loadAddon(fit);
    terminal.open(box.current);
    try {
      fit.fit();
    } catch {
      // A hidden pane has no size yet.
    }
    term.current = terminal;
    written.current = 0;
    const input = terminal.onData((data) => extHost.notify("terminal.ptyInput", [id, data]));
    const resize = terminal.onResize(({ cols, rows }) => extHost.notify("terminal.ptyResize", [id, { columns: cols, rows }]));
    extHost.notify("terminal.ptyOpen", [id, { columns: terminal.cols, rows: terminal.rows }]);
    const observer = new ResizeObserver(() => {
      try {
        fit.fit();
      } catch {
        // Same as above.
      }
    });
    observer.observe(box.current);
    return () => {
      observer.disconnect();
      input.dispose();
      resize.dispose();
      terminal.dispose();
      term.current = null;
    };
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [id, !!pty]);

  useEffect(() => {
    const terminal = term.current;
    if (!terminal || !pty) return;
    // The stored output keeps its tail only; a cut start is written afresh.
    if (pty.output.length < written.current) {
      terminal.reset();
      written.current = 0;
    }
    terminal.write(pty.output.slice(written.current));
    written.current = pty.output.length;
  }, [pty?.output]);

  if (!pty) {
    return (
      <div className="zv-pane placeholder" data-pane="pty" data-terminal={id}>
        <p>This terminal is closed: its extension is not running.</p>
      </div>
    );
  }
  return (
    <div className="zv-pane zv-pty" data-pane="pty" data-terminal={id} data-exited={pty.exited ?? undefined}>
      <div ref={box} style={{ flex: 1, minHeight: 0, width: "100%", height: "100%" }} />
      {pty.exited !== null && <div className="zv-pty-exit">{`The terminal's process ended with code ${pty.exited}.`}</div>}
    </div>
  );
}
