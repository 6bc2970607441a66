// The "debugConsole" pane: what debug sessions print, and an expression input that evaluates in the
// active debug session.
import { useEffect, useRef, useState } from "react";
import { appendDebugConsole, useExtHost } from "../../exthost/store";
import { activeDebugSession, evaluateInDebugSession } from "./debug";

export function DebugConsolePane() {
  const lines = useExtHost((s) => s.debugConsole);
  const [text, setText] = useState("");
  const end = useRef<HTMLDivElement>(null);
  useEffect(() => end.current?.scrollIntoView({ block: "end" }), [lines.length]);
  const submit = async () => {
    const expression = text.trim();
    if (!expression) return;
    setText("");
    appendDebugConsole([{ category: "input", text: `> ${expression}` }]);
    if (!activeDebugSession()) {
      appendDebugConsole([{ category: "stderr", text: "No debug session is running." }]);
      return;
    }
    const result = await evaluateInDebugSession(expression);
    appendDebugConsole([{ category: result.ok ? "result" : "stderr", text: result.text }]);
  };
  return (
    <div className="zv-pane zv-debug-console" data-pane="debugConsole">
      <div className="zv-view-toolbar">
        <span className="zv-view-title">Debug Console</span>
        <span className="zv-spacer" />
        <button className="zv-small" onClick={() => useExtHost.setState({ debugConsole: [] })}>
          Clear Console
        </button>
      </div>
      <pre className="zv-output-lines" style={{ flex: 1, overflow: "auto", margin: 0 }}>
        {lines.map((line, i) => (
          <div key={i} data-category={line.category} className={`zv-debug-line zv-debug-${line.category}`}>
            {line.text}
          </div>
        ))}
        <div ref={end} />
      </pre>
      <input
        aria-label="Debug console input"
        placeholder="Evaluate an expression in the debug session"
        value={text}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter") void submit();
        }}
      />
    </div>
  );
}
