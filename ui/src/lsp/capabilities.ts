// The client capabilities sent in "initialize": what the editor side of the page can take.

export function clientCapabilities(): object {
  return {
    general: { positionEncodings: ["utf-16"] },
    workspace: {
      workspaceFolders: true,
      configuration: true,
      applyEdit: true,
      workspaceEdit: { documentChanges: true },
    },
    textDocument: {
      synchronization: { dynamicRegistration: false, willSave: false, willSaveWaitUntil: false, didSave: true },
      completion: {
        contextSupport: true,
        completionItem: {
          snippetSupport: true,
          documentationFormat: ["markdown", "plaintext"],
          insertReplaceSupport: true,
          labelDetailsSupport: true,
          deprecatedSupport: true,
          tagSupport: { valueSet: [1] },
          resolveSupport: { properties: ["documentation", "detail", "additionalTextEdits"] },
        },
      },
      hover: { contentFormat: ["markdown", "plaintext"] },
      signatureHelp: {
        signatureInformation: {
          documentationFormat: ["markdown", "plaintext"],
          parameterInformation: { labelOffsetSupport: true },
          activeParameterSupport: true,
        },
      },
      definition: { linkSupport: true },
      typeDefinition: { linkSupport: true },
      implementation: { linkSupport: true },
      references: {},
      documentHighlight: {},
      documentSymbol: { hierarchicalDocumentSymbolSupport: true },
      formatting: {},
      rangeFormatting: {},
      rename: { prepareSupport: true },
      codeAction: {
        codeActionLiteralSupport: {
          codeActionKind: {
            valueSet: ["", "quickfix", "refactor", "refactor.extract", "refactor.inline", "refactor.rewrite", "source", "source.organizeImports"],
          },
        },
        isPreferredSupport: true,
      },
      publishDiagnostics: { tagSupport: { valueSet: [1, 2] }, relatedInformation: false },
    },
    window: { workDoneProgress: true, showMessage: {} },
  };
}
