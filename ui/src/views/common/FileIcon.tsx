// A file's or folder's icon in the Explorer, tabs, search results and quick open. With
// `workbench.iconTheme` naming an installed icon theme its icon shows (an image of the extension,
// or a character of the theme's font); otherwise, and where the theme has none, the built-in one.
import { useEffect, type CSSProperties } from "react";
import { iconVariant, languageOfName, requestIconImage, useIconTheme } from "../../extensions/icon_theme_apply";
import { iconDefinitionId } from "../../extensions/icon_themes";
import { useColorTheme } from "../../extensions/color_theme_apply";
import { useSetting } from "../../settings/effective";
import { basename } from "./paths";
import { fileIconFor, folderIconFor } from "./file_icons";

interface Props {
  path: string;
  folder?: boolean;
  expanded?: boolean;
  className?: string;
}

export function FileIcon(props: Props) {
  const themed = useThemedIcon(props);
  if (themed) return themed;
  const { path, folder, expanded, className } = props;
  const choice = folder ? folderIconFor(!!expanded) : fileIconFor(basename(path));
  const classes = ["codicon", `codicon-${choice.icon}`, "zv-file-icon", `zv-tone-${choice.tone}`];
  if (className) classes.push(className);
  return <span className={classes.join(" ")} data-icon={choice.icon} aria-hidden />;
}

function useThemedIcon({ path, folder, expanded, className }: Props) {
  const active = useIconTheme((s) => s.active);
  const baseTheme = useSetting<string>("workbench.theme");
  // The colour theme's kind decides between the theme's light and dark icons.
  useColorTheme((s) => s.active);
  const name = basename(path);
  const id = active
    ? iconDefinitionId(active.document, {
        name,
        folder,
        expanded,
        languageId: folder ? null : languageOfName(name),
        variant: iconVariant(baseTheme),
      })
    : null;
  const definition = active && id ? active.document.definitions[id] : undefined;
  const imagePath = definition?.iconPath;
  // Only this row's image: another image arriving does not draw this row again.
  const url = useIconTheme((s) => (imagePath ? s.images[imagePath] : undefined));
  useEffect(() => {
    if (imagePath && url === undefined) requestIconImage(imagePath);
  }, [imagePath, url, active]);
  if (!active || !id || !definition) return null;
  const classes = ["zv-file-icon", "zv-theme-icon"];
  if (className) classes.push(className);
  const common = { className: classes.join(" "), "data-icon-theme": active.theme.id, "data-icon-definition": id, "aria-hidden": true } as const;
  if (imagePath) {
    // While the image loads (or when it cannot be read) the place stays, empty, so rows do not shift.
    return url ? <img {...common} src={url} alt="" draggable={false} /> : <span {...common} data-icon-loading="" />;
  }
  const fonts = active.document.fonts;
  const font = definition.fontId ? fonts.find((f) => f.id === definition.fontId) : fonts[0];
  const family = font ? active.families[font.id] : undefined;
  if (!family || !definition.fontCharacter) return null;
  const style: CSSProperties = { fontFamily: family, color: definition.fontColor, fontSize: definition.fontSize ?? font?.size };
  if (font?.weight) style.fontWeight = font.weight as CSSProperties["fontWeight"];
  if (font?.style) style.fontStyle = font.style;
  return (
    <span {...common} style={style} data-icon-font={family}>
      {definition.fontCharacter}
    </span>
  );
}
