// The memory listing and the preview as the page holds them. Both are read together and again after
// "memory-changed" (the memory commands), "kestravo-changed" (the planner writes mission notes without
// announcing them), a change of the open folder and a change of the team (deleting a teammate deletes
// its notes).

import { create } from "zustand";
import { api, type MissionSummary } from "../../api";
import { bridgePresent, errorMessage, listen } from "../../bridge";
import { confirm, notify } from "../../ui/notify";
import { useWorkspace } from "../../workspace/store";
import { useTeam } from "../team/store";
import { redactionNotice, type MemoryKind, type MemoryListing, type MemoryPrompt, type MemoryScope, type SavedMemoryEntry } from "./model";

interface MemoryState {
  listing: MemoryListing | null;
  preview: MemoryPrompt | null;
  // The teammate whose notes the preview includes; null for a launch without a teammate.
  previewProfileId: number | null;
  // Each mission's objective by mission id (the planner's and its worktree mission's), to name the
  // mission's notes by what it is for.
  missionObjectives: Record<string, string>;
  error: string | null;
  // The add form is open.
  adding: boolean;
}

export const useMemory = create<MemoryState>(() => ({ listing: null, preview: null, previewProfileId: null, missionObjectives: {}, error: null, adding: false }));

export const setAdding = (adding: boolean) => useMemory.setState({ adding });

let wanted = false;
let running: Promise<void> | null = null;
let again = false;

// One read at a time; a reload asked for meanwhile runs once more afterwards.
export function loadMemory(): Promise<void> {
  wanted = true;
  if (running) {
    again = true;
    return running;
  }
  running = (async () => {
    do {
      again = false;
      try {
        const profileId = useMemory.getState().previewProfileId;
        const [listing, preview, missions] = await Promise.all([
          api.memory.memory_list<MemoryListing>(),
          api.memory.memory_preview<MemoryPrompt>({ profileId, missionId: null }),
          // Without missions (or a folder to hold them) the notes keep the mission's id.
          api.kestravo.kestravo_list<MissionSummary[]>().catch(() => [] as MissionSummary[]),
        ]);
        useMemory.setState({ listing, preview, missionObjectives: objectivesOf(missions), error: null });
      } catch (error) {
        useMemory.setState({ error: errorMessage(error) });
      }
    } while (again);
    running = null;
  })();
  return running;
}

function objectivesOf(missions: MissionSummary[]): Record<string, string> {
  const byId: Record<string, string> = {};
  for (const { mission } of Array.isArray(missions) ? missions : []) {
    byId[mission.id] = mission.objective;
    if (mission.worktreeMission) byId[mission.worktreeMission] = mission.objective;
  }
  return byId;
}

export function setPreviewTeammate(profileId: number | null): void {
  useMemory.setState({ previewProfileId: profileId });
  void loadMemory();
}

function announceRedaction(saved: SavedMemoryEntry): void {
  const notice = redactionNotice(saved.redacted);
  if (notice) notify("warning", notice);
}

// The changes answer the back end's refusal as a thrown error so the form can show it.
export async function addMemory(scope: MemoryScope, scopeId: string | null, kind: MemoryKind, text: string): Promise<void> {
  const saved = await api.memory.memory_add<SavedMemoryEntry>({ scope, scopeId, kind, text });
  announceRedaction(saved);
  await loadMemory();
}

export async function updateMemory(id: number, kind: MemoryKind, text: string): Promise<void> {
  const saved = await api.memory.memory_update<SavedMemoryEntry>({ id, kind, text });
  announceRedaction(saved);
  await loadMemory();
}

export async function setMemoryDisabled(id: number, disabled: boolean): Promise<void> {
  try {
    await api.memory.memory_set_disabled({ id, disabled });
  } catch (error) {
    notify("error", `Could not ${disabled ? "disable" : "enable"} the note: ${errorMessage(error)}`);
  }
  await loadMemory();
}

export async function deleteMemory(id: number): Promise<void> {
  if (!(await confirm("Delete Memory Note", "Delete this memory note? Agents launched from now on no longer get it.", "Delete", true))) return;
  try {
    await api.memory.memory_delete({ id });
  } catch (error) {
    notify("error", `Could not delete the note: ${errorMessage(error)}`);
  }
  await loadMemory();
}

if (bridgePresent()) {
  const reload = () => {
    if (wanted) void loadMemory();
  };
  void listen("memory-changed", reload).catch(() => {});
  void listen("kestravo-changed", reload).catch(() => {});
  useWorkspace.subscribe((s, prev) => {
    if (s.roots !== prev.roots) reload();
  });
  useTeam.subscribe((s, prev) => {
    if (s.teammates === prev.teammates) return;
    // A preview for a teammate that is gone falls back to none.
    const chosen = useMemory.getState().previewProfileId;
    if (chosen !== null && !s.teammates.some((t) => t.id === chosen)) useMemory.setState({ previewProfileId: null });
    reload();
  });
}
