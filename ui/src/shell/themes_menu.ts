// The "Themes" entries of the Manage menu: the colour theme and the file-icon theme, each with the
// one in use checked (extension themes after the built-in ones); choosing one stores it as a user setting, which applies it at once.
import { getSetting, setSetting } from "../settings/effective";
import { THEMES } from "../settings/model";
import { availableColorThemes } from "../extensions/color_theme_apply";
import { findColorTheme } from "../extensions/color_themes";
import { availableIconThemes } from "../extensions/icon_theme_apply";
import { findIconTheme } from "../extensions/icon_themes";
import type { MenuItem } from "../ui/menu";

export function themesMenu(): MenuItem {
  const theme = getSetting<string>("workbench.theme");
  const iconTheme = getSetting<string>("workbench.iconTheme");
  const overlay = getSetting<string>("workbench.colorTheme");
  const contributed = availableColorThemes();
  const inUse = findColorTheme(overlay, contributed);
  const iconThemes = availableIconThemes();
  const iconInUse = findIconTheme(iconTheme, iconThemes);
  return {
    label: "Themes",
    submenu: [
      {
        label: "Color Theme",
        submenu: [
          ...THEMES.map((t) => ({
            label: t.label,
            checked: !inUse && t.id === theme,
            run: () => {
              void setSetting("user", "workbench.theme", t.id);
              if (overlay) void setSetting("user", "workbench.colorTheme", "");
            },
          })),
          ...contributed.map((t) => ({
            label: t.label,
            checked: t === inUse,
            run: () => void setSetting("user", "workbench.colorTheme", t.id),
          })),
        ],
      },
      {
        label: "File Icon Theme",
        submenu: [
          {
            label: "Built-in File Icons",
            checked: !iconInUse,
            run: () => void setSetting("user", "workbench.iconTheme", ""),
          },
          ...iconThemes.map((t) => ({
            label: t.label,
            checked: t === iconInUse,
            run: () => void setSetting("user", "workbench.iconTheme", t.id),
          })),
        ],
      },
    ],
  };
}
