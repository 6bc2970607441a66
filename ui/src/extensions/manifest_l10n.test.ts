import { describe, expect, it } from "vitest";
import { hasPlaceholders, localizeManifest, nlsFileNames, parseNlsBundle } from "./manifest_l10n";

const manifest = {
  name: "merge-conflict",
  displayName: "%displayName%",
  description: "%description%",
  contributes: {
    commands: [{ command: "merge-conflict.next", title: "%command.next%", category: "%command.category%" }],
    configuration: { title: "%config.title%", properties: { "merge-conflict.codeLens.enabled": { description: "%config.codeLens%", default: true } } },
    views: { explorer: [{ id: "v", name: "%view.name%" }] },
    walkthroughs: [{ id: "w", title: "%walk.title%", steps: [{ id: "s", title: "%walk.step%" }] }],
  },
};

describe("localizeManifest", () => {
  it("replaces every whole placeholder of the manifest, the display language's bundle first", () => {
    const german = parseNlsBundle(JSON.stringify({ displayName: "Zusammenführungskonflikt", "command.next": "Nächster Konflikt" }));
    const base = parseNlsBundle(
      JSON.stringify({
        displayName: "Merge Conflict",
        description: "Highlighting and commands for inline merge conflicts.",
        "command.next": "Next Conflict",
        "command.category": { message: "Merge Conflict", comment: ["category of the commands"] },
        "config.title": "Merge Conflict",
        "config.codeLens": "Create a CodeLens for merge conflict blocks within editor.",
        "view.name": "Conflicts",
        "walk.title": "Resolve conflicts",
        "walk.step": "Accept a change",
      }),
    );
    const out = localizeManifest(manifest, [german, base]);
    expect(out.displayName).toBe("Zusammenführungskonflikt");
    expect(out.description).toBe("Highlighting and commands for inline merge conflicts.");
    expect(out.contributes.commands[0]).toEqual({ command: "merge-conflict.next", title: "Nächster Konflikt", category: "Merge Conflict" });
    expect(out.contributes.configuration.title).toBe("Merge Conflict");
    expect(out.contributes.configuration.properties["merge-conflict.codeLens.enabled"]).toEqual({
      description: "Create a CodeLens for merge conflict blocks within editor.",
      default: true,
    });
    expect(out.contributes.views.explorer[0].name).toBe("Conflicts");
    expect(out.contributes.walkthroughs[0].steps[0].title).toBe("Accept a change");
    expect(hasPlaceholders(out)).toBe(false);
    // The manifest handed in is left as it was.
    expect(manifest.displayName).toBe("%displayName%");
  });

  it("keeps texts that are not one whole placeholder, and keys no bundle has", () => {
    const bundle = { a: "A" };
    expect(localizeManifest(["%a%", "50% off", "%a% and %a%", "%missing%", "%%", 5, null], [bundle])).toEqual([
      "A",
      "50% off",
      "%a% and %a%",
      "%missing%",
      "%%",
      5,
      null,
    ]);
  });
});

describe("bundles", () => {
  it("reads texts and {message} entries and nothing else", () => {
    expect(parseNlsBundle('{"a": "x", "b": {"message": "y"}, "c": 3, "d": {"comment": "no"}}')).toEqual({ a: "x", b: "y" });
    for (const broken of [null, "", "not json", "[1]", '"text"']) expect(parseNlsBundle(broken)).toEqual({});
  });

  it("names the display language's files, most specific first", () => {
    const cases: [string, string[]][] = [
      ["de", ["package.nls.de.json"]],
      ["pt-BR", ["package.nls.pt-br.json", "package.nls.pt.json"]],
      ["zh_TW", ["package.nls.zh-tw.json", "package.nls.zh.json"]],
      ["en-US", []],
      ["en", []],
      ["", []],
      ["../x", []],
    ];
    for (const [language, names] of cases) expect(nlsFileNames(language)).toEqual(names);
  });
});
