import { afterEach, describe, expect, it } from "vitest";
import { useUi } from "../../ui/store";
import { launchTeammate, setTeammateLauncher } from "./launch";
import type { Teammate } from "./model";

const ann: Teammate = {
  id: 7,
  name: "Ann",
  role: "Review",
  engine: "claude",
  brief: "",
  folder: "",
  model: "",
  createdMs: 0,
  updatedMs: 0,
  runCount: 0,
  lastRunMs: null,
};

afterEach(() => setTeammateLauncher(null));

describe("launchTeammate", () => {
  it("hands the teammate and the task to the launcher the agent code set", async () => {
    const seen: unknown[] = [];
    setTeammateLauncher((t, launch) => void seen.push([t.id, launch.task]));
    await launchTeammate(ann, { task: "review the diff" });
    await launchTeammate(ann);
    expect(seen).toEqual([
      [7, "review the diff"],
      [7, undefined],
    ]);
  });

  it("says so instead of failing silently while no launcher is set", async () => {
    useUi.setState({ toasts: [] });
    await launchTeammate(ann);
    expect(useUi.getState().toasts.map((t) => t.message)).toEqual(["Ann cannot be launched yet: agents cannot be started in this build."]);
  });
});
