// The two sides of a diff in the code editor's diff view. The right side is either fixed text (the
// index, for staged changes) or the working file's own document, shared with its editors, so an
// edit here is an edit of the file and saves like one.
import "../editor/monaco_env";
import * as monaco from "monaco-editor";
import { useEffect, useRef } from "react";
import { useSetting } from "../../settings/effective";
import { acquireModel, releaseModel } from "../editor/CodeEditor";
import { saveDocument, type TextFileAnswer } from "../editor/documents";
import { basename } from "../common/paths";
import { editorTheme } from "../editor/editor_theme";

export type RightSide = { kind: "text"; text: string } | { kind: "document"; file: TextFileAnswer };

// The language the editor would pick for the file, so both sides are coloured alike.
function languageOf(path: string): string {
  const name = basename(path).toLowerCase();
  for (const language of monaco.languages.getLanguages()) {
    if (language.filenames?.some((f) => f.toLowerCase() === name)) return language.id;
    if (language.extensions?.some((ext) => name.endsWith(ext.toLowerCase()))) return language.id;
  }
  return "plaintext";
}

export default function SideBySideDiff({
  path,
  original,
  right,
  active,
}: {
  path: string;
  original: string;
  right: RightSide;
  active: boolean;
}) {
  const host = useRef<HTMLDivElement>(null);
  const diffRef = useRef<monaco.editor.IStandaloneDiffEditor | null>(null);
  const originalRef = useRef<monaco.editor.ITextModel | null>(null);
  const fixedRightRef = useRef<monaco.editor.ITextModel | null>(null);
  const fontSize = useSetting("editor.fontSize", 14);
  const editable = right.kind === "document";

  useEffect(() => {
    const el = host.current;
    if (!el) return;
    const language = languageOf(path);
    const originalModel = monaco.editor.createModel(original, language);
    originalRef.current = originalModel;
    let modifiedModel: monaco.editor.ITextModel;
    if (right.kind === "document") {
      modifiedModel = acquireModel(path, right.file).model;
    } else {
      modifiedModel = monaco.editor.createModel(right.text, language);
      fixedRightRef.current = modifiedModel;
    }
    const diff = monaco.editor.createDiffEditor(el, {
      automaticLayout: true,
      theme: editorTheme(),
      fixedOverflowWidgets: true,
      renderSideBySide: true,
      // Side by side down to a fairly narrow pane; below that the two columns would be unreadable.
      renderSideBySideInlineBreakpoint: 480,
      originalEditable: false,
      readOnly: !editable,
      ignoreTrimWhitespace: false,
      fontSize,
    });
    diff.setModel({ original: originalModel, modified: modifiedModel });
    diffRef.current = diff;
    if (editable) {
      diff.getModifiedEditor().addAction({
        id: "zolt.save",
        label: "Save",
        keybindings: [monaco.KeyMod.CtrlCmd | monaco.KeyCode.KeyS],
        run: () => void saveDocument(path),
      });
    }
    return () => {
      diff.dispose();
      diffRef.current = null;
      originalModel.dispose();
      originalRef.current = null;
      if (editable) releaseModel(path);
      else fixedRightRef.current?.dispose();
      fixedRightRef.current = null;
    };
    // The texts only seed the models; later texts arrive through the effects below.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, editable]);

  useEffect(() => {
    const model = originalRef.current;
    if (model && model.getValue() !== original) model.setValue(original);
  }, [original]);

  useEffect(() => {
    const model = fixedRightRef.current;
    if (model && right.kind === "text" && model.getValue() !== right.text) model.setValue(right.text);
  }, [right]);

  useEffect(() => {
    diffRef.current?.updateOptions({ fontSize });
  }, [fontSize]);

  useEffect(() => {
    if (active && editable) diffRef.current?.getModifiedEditor().focus();
  }, [active, editable]);

  return <div ref={host} className="zv-monaco zv-diff-editor" data-diff-path={path} data-editable={editable} />;
}
