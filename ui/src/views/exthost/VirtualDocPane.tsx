// A read-only document of a scheme an extension serves ("virtualDocument" pane): its text comes from
// the model the host opened, or, for a pane restored with the layout, from the host's content provider.
import "../editor/monaco_env";
import "../../exthost/monaco_docs";
import * as monaco from "monaco-editor";
import { useEffect, useRef, useState } from "react";
import type { PaneProps } from "../../layout/registry";
import { describe } from "../../exthost/host";
import { editorSide } from "../../exthost/handlers_docs";
import { extHost } from "../../exthost/runtime";
import { editorTheme } from "../editor/editor_theme";

export interface VirtualDocParams {
  uri: string;
  title?: string;
}

async function modelFor(uri: string): Promise<monaco.editor.ITextModel> {
  const known = monaco.editor.getModel(monaco.Uri.parse(uri));
  if (known) return known;
  await extHost.start("startup");
  const text = await extHost.call<string | null>("content.provide", [uri]);
  if (typeof text !== "string") throw new Error("The extension gave no text for this document.");
  editorSide()?.openVirtual(uri, text, "plaintext");
  // The host hears of the document as of any other the interface opened.
  extHost.notify("docs.open", [{ uri, languageId: "plaintext", version: 1, text, isDirty: false, eol: "lf" }]);
  return monaco.editor.getModel(monaco.Uri.parse(uri))!;
}

export function VirtualDocPane({ params, setTitle }: PaneProps<VirtualDocParams>) {
  const host = useRef<HTMLDivElement>(null);
  const [error, setError] = useState<string | null>(null);
  const uri = params.uri;

  useEffect(() => setTitle(params.title || uri.slice(uri.lastIndexOf("/") + 1) || uri), [uri, params.title, setTitle]);

  useEffect(() => {
    let editor: monaco.editor.IStandaloneCodeEditor | null = null;
    let gone = false;
    modelFor(uri).then(
      (model) => {
        if (gone || !host.current) return;
        editor = monaco.editor.create(host.current, { model, readOnly: true, automaticLayout: true, theme: editorTheme(), fixedOverflowWidgets: true });
      },
      (failure) => !gone && setError(describe(failure)),
    );
    return () => {
      gone = true;
      editor?.dispose();
    };
  }, [uri]);

  if (error) return <div className="zv-virtual-doc-error" role="alert">{`${uri} could not be shown: ${error}`}</div>;
  return <div ref={host} className="zv-monaco zv-virtual-doc" data-virtual-uri={uri} />;
}
