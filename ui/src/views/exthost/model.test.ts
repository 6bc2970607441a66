import { describe, expect, it } from "vitest";
import { contributedContainers } from "./containers";
import { contributedDebuggers, launchConfigurations, substituteVariables } from "./debug";

const ext = (id: string, contributes: unknown) => ({ id, dir: `/x/${id}`, manifest: { main: "./m.js", contributes } });

describe("what editor extensions contribute to the side bar", () => {
  it("makes one ext: view per activity-bar container, with its views, and skips switched-off extensions", () => {
    const list = [
      ext("a.one", {
        viewsContainers: { activitybar: [{ id: "box", title: "Box" }, { title: "no id" }] },
        views: { box: [{ id: "box.tree", name: "Tree" }, { id: "box.plain", type: "webview" }, { name: "no id" }] },
      }),
      ext("b.two", { viewsContainers: { activitybar: [{ id: "other" }] } }),
      ext("c.off", { viewsContainers: { activitybar: [{ id: "hidden", title: "Hidden" }] } }),
      ext("d.none", {}),
    ];
    expect(contributedContainers(list, (id) => id === "c.off")).toEqual([
      {
        viewId: "ext:box",
        extensionId: "a.one",
        title: "Box",
        views: [
          { id: "box.tree", name: "Tree", type: "tree" },
          { id: "box.plain", name: "box.plain", type: "webview" },
        ],
      },
      { viewId: "ext:other", extensionId: "b.two", title: "other", views: [] },
    ]);
  });

  it("lists contributed debuggers and the usable launch configurations", () => {
    expect(contributedDebuggers([ext("a.dbg", { debuggers: [{ type: "node", label: "Node" }, { label: "no type" }] })])).toEqual([
      { type: "node", label: "Node", extensionId: "a.dbg" },
    ]);
    expect(contributedDebuggers([])).toEqual([]);
    const text = `{
      // comments and trailing commas are allowed
      "configurations": [
        { "type": "node", "request": "launch", "name": "Run", "program": "main.js" },
        { "type": "node", "name": "no request" },
      ],
    }`;
    expect(launchConfigurations(text)).toEqual([{ type: "node", request: "launch", name: "Run", program: "main.js" }]);
    expect(launchConfigurations("not json")).toEqual([]);
  });
});

describe("variables in a launch configuration", () => {
  const vars = { root: "/w/project", file: "/w/project/src/a.js", env: { HOME: "/home/me" } };
  it.each([
    ["${workspaceFolder}/app.js", "/w/project/app.js"],
    ["${workspaceRoot}", "/w/project"],
    ["${workspaceFolderBasename}", "project"],
    ["${file}", "/w/project/src/a.js"],
    ["${env:HOME}/x", "/home/me/x"],
    ["${env:MISSING}", ""],
    ["${unknown} stays", "${unknown} stays"],
  ])("%s", (text, expected) => {
    expect(substituteVariables(text, vars)).toBe(expected);
  });

  it("reaches nested texts and leaves other values alone; without a folder the name stays", () => {
    const config = { type: "t", args: ["${workspaceFolder}", 3], env: { P: "${file}" }, stop: true };
    expect(substituteVariables(config, vars)).toEqual({ type: "t", args: ["/w/project", 3], env: { P: "/w/project/src/a.js" }, stop: true });
    expect(substituteVariables("${workspaceFolder}", { root: null, file: null })).toBe("${workspaceFolder}");
  });
});
