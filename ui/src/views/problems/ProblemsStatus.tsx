// "Problems: n errors, m warnings" in the status bar; a click opens the Problems pane.
import { problemCounts, problemsText, useLsp } from "../../lsp/store";
import { openToolPane } from "../../shell/panes";

export function ProblemsStatus() {
  const diagnostics = useLsp((s) => s.diagnostics);
  const text = problemsText(problemCounts(diagnostics));
  return (
    <button className="status-item" data-status="problems" onClick={() => openToolPane("problems", "Problems")}>
      {text}
    </button>
  );
}
