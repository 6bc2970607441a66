// The GitHub part of the Accounts menu: the connected account with "Open on GitHub" and "Disconnect",
// or "Connect GitHub…" when this copy can connect.

import type { MenuItem } from "../ui/menu";
import { githubAccountRow } from "./model";
import { connectGithub, disconnectGithub, openOnGithub, refreshConnection, useGithub } from "./store";

// Shows where the device code appears (the Source Control view's GitHub section); set by that view.
let showGithub: () => void = () => {};

export function setGithubShower(show: () => void): void {
  showGithub = show;
}

export function githubAccountItems(): MenuItem[] {
  // The menu shows what is known now and learns anew for next time (a token may have been revoked).
  void refreshConnection();
  const row = githubAccountRow(useGithub.getState().connection);
  if (!row) return [];
  if (row.kind === "connect") {
    return [
      {
        label: row.label,
        run: () => {
          showGithub();
          void connectGithub();
        },
      },
    ];
  }
  return [
    {
      label: row.label,
      detail: row.detail,
      submenu: [
        { label: "Open on GitHub", run: () => openOnGithub(row.page) },
        { label: "Disconnect", run: () => void disconnectGithub() },
      ],
    },
  ];
}
