// The views editor extensions contribute to the Explorer or to Source Control, as sections under the
// built-in view's own content.
import { useMemo } from "react";
import { switchedOff, useInstalled } from "../../exthost/installed";
import { useExtensions } from "../extensions/switched_off";
import { builtInContainerViews } from "./containers";
import { ExtensionViewSections } from "./ContainerView";

export function BuiltInContainerViews({ container, visible }: { container: "explorer" | "scm"; visible: boolean }) {
  const list = useInstalled((s) => s.list);
  const disabled = useExtensions((s) => s.disabled);
  const views = useMemo(() => builtInContainerViews(list, switchedOff, container), [list, disabled, container]);
  if (!views.length) return null;
  return (
    <div className="zv-ext-container zv-ext-in-builtin" data-ext-container={container}>
      <ExtensionViewSections views={views} visible={visible} />
    </div>
  );
}
