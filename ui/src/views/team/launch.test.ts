import { afterEach, describe, expect, it } from "vitest";
import { useUi } from "../../ui/store";
import { setTeammateLauncher, startTeammate } from "./launch";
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

describe("startTeammate", () => {
  it("hands the teammate and the task to the launcher the agent code set", async () => {
    const seen: unknown[] = [];
    setTeammateLauncher((profileId, task) => void seen.push([profileId, task]));
    await startTeammate(ann, "review the diff");
    await startTeammate(ann);
    expect(seen).toEqual([
      [7, "review the diff"],
      [7, null],
    ]);
  });

  it("says so instead of failing silently while no launcher is set", async () => {
    useUi.setState({ toasts: [] });
    await startTeammate(ann);
    expect(useUi.getState().toasts.map((t) => t.message)).toEqual(["Ann cannot be launched yet: agents cannot be started in this build."]);
  });
});
