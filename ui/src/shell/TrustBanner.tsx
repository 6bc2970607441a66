// The folder-trust banner under the top bar.

import { useSettingsStore } from "../settings/effective";
import { setFolderTrust } from "../workspace/actions";
import { trustBannerText } from "../workspace/sentences";
import { firstRoot, useWorkspace } from "../workspace/store";

export function TrustBanner() {
  const root = useWorkspace((s) => s.roots[0] ?? null);
  const trust = useWorkspace((s) => s.trust);
  const hidden = useWorkspace((s) => s.trustBannerHidden);
  const switching = useWorkspace((s) => s.switching);
  const ignored = useSettingsStore((s) => s.ignored);
  if (!root || switching || trust === "trusted" || (trust === "restricted" && hidden.includes(root))) return null;
  return (
    <div className="trust-banner" role="region" aria-label="Restricted Mode">
      <span className="trust-text">{trustBannerText(trust, ignored)}</span>
      <button className="btn primary" onClick={() => void setFolderTrust(true)}>
        Trust this folder
      </button>
      {trust === "undecided" ? (
        <button className="btn" onClick={() => void setFolderTrust(false)}>
          Stay in Restricted Mode
        </button>
      ) : (
        <button
          className="btn"
          title="Hide this notice (Workspace: Manage Trust changes the mode)"
          aria-label="Hide this notice (Workspace: Manage Trust changes the mode)"
          onClick={() => {
            const r = firstRoot();
            if (r) useWorkspace.setState((s) => ({ trustBannerHidden: [...s.trustBannerHidden, r] }));
          }}
        >
          ×
        </button>
      )}
    </div>
  );
}
