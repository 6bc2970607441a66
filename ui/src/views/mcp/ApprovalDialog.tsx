// The modal question for a plugin's tool call that waits for the user: the first request in the queue.

import { useEffect, useRef, useState } from "react";
import type { ApprovalRequest } from "../../api/mcp_types";
import { approvalQuestion, hintsText } from "./model";
import { answerApproval, useMcp } from "./store";
import "./mcp.css";

function Question({ request }: { request: ApprovalRequest }) {
  const [remember, setRemember] = useState(false);
  const deny = useRef<HTMLButtonElement>(null);
  useEffect(() => deny.current?.focus(), []);
  const hints = hintsText(request.annotations ?? {});
  return (
    <div
      className="modal mcp-approval"
      role="dialog"
      aria-modal="true"
      aria-labelledby="mcp-approval-title"
      data-approval={request.id}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.stopPropagation();
          void answerApproval(request, false, false);
        }
      }}
    >
      <h2 id="mcp-approval-title">{approvalQuestion(request)}</h2>
      <p className="modal-message">Requested by {request.requestedBy}.</p>
      <p className="mcp-full-name">{request.fullName}</p>
      {request.description && <p className="modal-message">{request.description}</p>}
      {hints && <p className="modal-message">{hints}</p>}
      <pre className="mcp-approval-arguments">{request.arguments}</pre>
      <label className="mcp-remember">
        <input type="checkbox" checked={remember} onChange={(e) => setRemember(e.target.checked)} /> Remember my answer for this tool
        (adds a rule)
      </label>
      <div className="modal-buttons">
        <button ref={deny} className="btn" data-action="deny" onClick={() => void answerApproval(request, false, remember)}>
          Deny
        </button>
        <button className="btn primary" data-action="allow" onClick={() => void answerApproval(request, true, remember)}>
          Allow
        </button>
      </div>
    </div>
  );
}

export function ApprovalDialogHost() {
  const first = useMcp((s) => s.approvals[0]);
  if (!first) return null;
  return (
    <div className="modal-backdrop" data-zolt-over-page="">
      {/* A new key per request, so the check box starts unticked for each. */}
      <Question key={first.id} request={first} />
    </div>
  );
}
