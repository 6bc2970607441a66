// The "Themes" entries of the Manage menu: the colour theme and the file-icon theme, each with the
// one in use checked; choosing one stores it as a user setting, which applies it at once.
import { getSetting, setSetting } from "../settings/effective";
import { THEMES } from "../settings/model";
import type { MenuItem } from "../ui/menu";

export function themesMenu(): MenuItem {
  const theme = getSetting<string>("workbench.theme");
  const iconTheme = getSetting<string>("workbench.iconTheme");
  return {
    label: "Themes",
    submenu: [
      {
        label: "Color Theme",
        submenu: THEMES.map((t) => ({
          label: t.label,
          checked: t.id === theme,
          run: () => void setSetting("user", "workbench.theme", t.id),
        })),
      },
      {
        label: "File Icon Theme",
        submenu: [
          {
            label: "Built-in File Icons",
            checked: !iconTheme,
            run: () => void setSetting("user", "workbench.iconTheme", ""),
          },
        ],
      },
    ],
  };
}
