// @vitest-environment jsdom
import { act, Component, type ReactNode } from "react";
import { describe, expect, it } from "vitest";
import { rootForEachTest } from "../testing/react_root";
import { lazyView } from "./lazy_view";

const page = rootForEachTest();

// A module load the test finishes by hand, counting how often it was asked for.
function deferredModule<P>() {
  let finish!: (c: (props: P) => ReactNode) => void;
  let fail!: (e: Error) => void;
  let asked = 0;
  const promise = new Promise<(props: P) => ReactNode>((resolve, reject) => {
    finish = resolve;
    fail = reject;
  });
  return { load: () => (asked++, promise), finish, fail, asked: () => asked };
}

class Boundary extends Component<{ children: ReactNode }, { error: string | null }> {
  state = { error: null as string | null };
  static getDerivedStateFromError(e: Error) {
    return { error: e.message };
  }
  render() {
    return this.state.error ? <p className="caught">{this.state.error}</p> : this.props.children;
  }
}

describe("lazyView", () => {
  it("shows a loading placeholder, then the view's body with its props once the code has loaded", async () => {
    const mod = deferredModule<{ name: string }>();
    const View = lazyView(mod.load);
    await act(async () => page.root.render(<div><span id="beside">beside</span><View name="kestravo" /></div>));
    expect(page.host.querySelector(".lazy-view-loading")).not.toBeNull();
    // The views around it stay shown while it loads.
    expect(page.host.querySelector("#beside")?.textContent).toBe("beside");
    await act(async () => mod.finish(({ name }) => <p id="body">view {name}</p>));
    expect(page.host.querySelector("#body")?.textContent).toBe("view kestravo");
    expect(page.host.querySelector(".lazy-view-loading")).toBeNull();
  });

  it("does not load the code before the view is first shown, and loads it once for every later show", async () => {
    const mod = deferredModule<object>();
    const View = lazyView(mod.load);
    expect(mod.asked()).toBe(0);
    await act(async () => page.root.render(<View />));
    await act(async () => mod.finish(() => <p className="shown">shown</p>));
    await act(async () => page.root.render(<div />));
    await act(async () => page.root.render(<div><View /><View /></div>));
    expect(page.host.querySelectorAll(".shown").length).toBe(2);
    expect(mod.asked()).toBe(1);
  });

  it("hands a failed load to the nearest error boundary", async () => {
    const mod = deferredModule<object>();
    const View = lazyView(mod.load);
    const quiet = console.error;
    console.error = () => {};
    try {
      await act(async () => page.root.render(<Boundary><View /></Boundary>));
      await act(async () => mod.fail(new Error("chunk missing")));
    } finally {
      console.error = quiet;
    }
    expect(page.host.querySelector(".caught")?.textContent).toBe("chunk missing");
  });
});
