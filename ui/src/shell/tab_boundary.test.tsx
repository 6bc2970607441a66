// @vitest-environment jsdom
import { act } from "react";
import { describe, expect, it, vi } from "vitest";
import { rootForEachTest } from "../testing/react_root";
import { TAB_FAULT_TEXT, TabBoundary } from "./tab_boundary";

const page = rootForEachTest();

function Broken(): never {
  throw new Error("the tab's view threw");
}

describe("TabBoundary", () => {
  it("shows the failed tab's title with the fault text and keeps the tabs beside it", async () => {
    const quiet = vi.spyOn(console, "error").mockImplementation(() => {});
    await act(async () =>
      page.root.render(
        <div>
          <TabBoundary paneId="editor-1" title="main.rs">
            <Broken />
          </TabBoundary>
          <TabBoundary paneId="editor-2" title="lib.rs">
            <div className="tab" id="fine">lib.rs</div>
          </TabBoundary>
        </div>,
      ),
    );
    quiet.mockRestore();
    const fault = page.host.querySelector<HTMLElement>(".tab-fault");
    expect(fault?.dataset.paneId).toBe("editor-1");
    expect(fault?.title).toBe(TAB_FAULT_TEXT);
    expect(fault?.textContent).toBe("main.rs");
    expect(page.host.querySelector("#fine")?.textContent).toBe("lib.rs");
  });
});
