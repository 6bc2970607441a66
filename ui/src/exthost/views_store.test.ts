import { beforeEach, describe, expect, it } from "vitest";
import { ExtHostConnection } from "./connection";
import { installHandlers, type HandlerServices } from "./handlers";
import { resetExtHostStore, setWebview, useExtHost } from "./store";
import { installViewHandlers, resetHostViews, useHostViews } from "./views_store";

const flush = async () => {
  for (let i = 0; i < 30; i++) await Promise.resolve();
};

function setUp() {
  const shown: string[] = [];
  const pages: string[] = [];
  const sent: any[] = [];
  const connection = new ExtHostConnection({ send: async (messages) => void sent.push(...messages.map((m) => JSON.parse(m))) });
  installViewHandlers(connection, { showView: (id) => void shown.push(id) });
  installHandlers(connection, {
    pageSet: async (handle: string, html: string, roots: string[]) => {
      pages.push(`${handle} ${JSON.stringify(roots)} ${html.includes("<p>hi</p>")}`);
      return { url: `http://w${pages.length}.localhost:1/__zolt/index.html` };
    },
    pageRemove: async () => {},
  } as unknown as HandlerServices);
  let id = 1;
  const tell = async (m: string, a: unknown[]) => {
    connection.receive(JSON.stringify({ t: "n", m, a }));
    await flush();
  };
  const ask = async (m: string, a: unknown[]) => {
    const requestId = id++;
    connection.receive(JSON.stringify({ t: "q", id: requestId, m, a }));
    await flush();
    return sent.find((s) => s.t === "r" && s.id === requestId);
  };
  return { shown, pages, tell, ask };
}

beforeEach(() => {
  resetHostViews();
  resetExtHostStore();
});

describe("the host's tree views", () => {
  it("registers, refreshes, updates and reveals; a tree that is not registered is left alone", async () => {
    const { shown, tell } = setUp();
    await tell("tree.register", ["a.tree", { extensionId: "x.a", showCollapseAll: true }]);
    const tree = () => useHostViews.getState().trees["a.tree"];
    expect(tree()).toMatchObject({ extensionId: "x.a", showCollapseAll: true, canSelectMany: false, version: 1, refreshed: null });

    await tell("tree.refresh", ["a.tree", ["/h1", 7]]);
    expect(tree()).toMatchObject({ version: 2, refreshed: ["/h1"] });
    await tell("tree.refresh", ["a.tree", null]);
    expect(tree()).toMatchObject({ version: 3, refreshed: null });

    await tell("tree.update", ["a.tree", { title: "Fruit", message: "nothing yet", badge: { value: 3, tooltip: "three" } }]);
    expect(tree()).toMatchObject({ title: "Fruit", message: "nothing yet", description: null, badge: { value: 3, tooltip: "three" } });
    await tell("tree.update", ["a.tree", { message: null }]);
    expect(tree()).toMatchObject({ title: "Fruit", message: null });

    await tell("tree.reveal", ["a.tree", ["/a", "/a/b"], { select: true, focus: false, expand: 0 }]);
    expect(tree().reveal).toMatchObject({ chain: ["/a", "/a/b"], select: true, expand: 0 });
    expect(shown).toEqual(["a.tree"]);

    await tell("tree.refresh", ["other", null]);
    await tell("tree.reveal", ["other", ["/a"], {}]);
    expect(useHostViews.getState().trees.other).toBeUndefined();
    expect(shown).toEqual(["a.tree"]);

    await tell("tree.unregister", ["a.tree"]);
    expect(tree()).toBeUndefined();
  });

  it("knows webview view and custom editor providers, and shows a view when asked", async () => {
    const { shown, tell } = setUp();
    await tell("webview.registerView", ["a.page", "x.a", {}]);
    await tell("webview.registerCustomEditor", ["a.editor", "x.a", {}]);
    await tell("webview.showView", ["a.page", false]);
    expect(useHostViews.getState().webviewViews).toEqual({ "a.page": { extensionId: "x.a" } });
    expect(useHostViews.getState().customEditors).toEqual({ "a.editor": { extensionId: "x.a" } });
    expect(shown).toEqual(["a.page"]);
  });
});

describe("a webview's options after its html", () => {
  it("registers the page again when its folders change, and not before it has html", async () => {
    const { pages, ask } = setUp();
    const h = "a".repeat(32);
    setWebview(h, { extensionId: "x.a", viewType: "a.page", title: "Page", url: null, roots: [], scripts: false, kind: "view" });
    await ask("webview.setOptions", [h, { enableScripts: true, localResourceRoots: ["/ext"] }]);
    expect(pages).toEqual([]);
    await ask("webview.setHtml", [h, "<p>hi</p>"]);
    await ask("webview.setOptions", [h, { enableScripts: true, localResourceRoots: ["/ext", "file:///ws"] }]);
    // The same options again change nothing.
    await ask("webview.setOptions", [h, { enableScripts: true, localResourceRoots: ["/ext", "file:///ws"] }]);
    expect(pages).toEqual([`${h} ["/ext"] true`, `${h} ["/ext","/ws"] true`]);
    expect(useExtHost.getState().webviews[h].url).toBe("http://w2.localhost:1/__zolt/index.html");
  });
});
