import { describe, expect, it } from "vitest";
import type { PluginManifest, PluginRecord } from "../../api";
import { parsePluginViewId, pluginViews, themeStyle, usablePlugins, withThemeStyle } from "./model";

const manifest = (id: string, views: string[]): PluginManifest => ({
  id,
  name: id.toUpperCase(),
  version: "1",
  publisher: null,
  description: null,
  icon: null,
  contributes: {
    commands: [],
    views: views.map((v) => ({ id: v, title: `T ${v}`, icon: null, items: [], description: null })),
    panes: [],
    skills: null,
  },
});

const record = (id: string, m: PluginManifest | null): PluginRecord => ({
  id,
  path: `/p/${id}`,
  manifest: m,
  error: m ? null : "invalid input: broken",
});

describe("plugin views", () => {
  it("leaves out broken and switched-off plugins and names views plugin:<id>/<view>", () => {
    const plugins = [record("a", manifest("a", ["v1", "v2"])), record("b", null), record("c", manifest("c", ["x"]))];
    const usable = usablePlugins(plugins, ["plugin:c"]);
    expect(usable.map((p) => p.record.id)).toEqual(["a"]);
    expect(pluginViews(usable).map((v) => v.id)).toEqual(["plugin:a/v1", "plugin:a/v2"]);
  });

  it("reads a view id back, refusing other shapes", () => {
    expect(parsePluginViewId("plugin:acme.hello/Main_1")).toEqual({ plugin: "acme.hello", view: "Main_1" });
    for (const bad of ["plugin:Acme/v", "plugin:a", "ext:a/v", "plugin:a/v w"]) expect(parsePluginViewId(bad)).toBeNull();
  });
});

describe("pane page theme", () => {
  const style = "<style>x</style>";
  const policy = `<meta http-equiv="Content-Security-Policy" content="default-src 'none'">`;

  it("goes right after the policy element, or first when there is none", () => {
    expect(withThemeStyle(`<!DOCTYPE html>${policy}<p>`, style)).toBe(`<!DOCTYPE html>${policy}${style}<p>`);
    expect(withThemeStyle("<p>plain</p>", style)).toBe(`${style}<p>plain</p>`);
  });

  it("defines every variable and keeps values from breaking out of the style", () => {
    const css = themeStyle({
      values: { bg: "#000", fg: "red;}</style><script>", info: "#00f" },
      colorScheme: "dark",
      fontFamily: "Inter, sans-serif",
    });
    for (const name of ["bg", "fg", "muted", "surface-2", "accent-fg", "danger", "info"]) expect(css).toContain(`--zolt-${name}:`);
    expect(css).toContain("--zolt-bg: #000;");
    expect(css).not.toContain("</style><script>");
    expect(css.indexOf("</style>")).toBe(css.length - "</style>".length);
    expect(css).toContain("color-scheme: dark;");
    expect(css).toContain("font-size: 13px");
  });
});
