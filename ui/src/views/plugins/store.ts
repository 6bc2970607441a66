// The installed plugins and the skills as the page holds them: read together at start and again after
// every "plugins-changed" (installs and removals of plugins and skills).

import { create } from "zustand";
import { api, type PluginRecord, type SkillRecord } from "../../api";
import { bridgePresent, errorMessage, listen } from "../../bridge";
import { confirm, notify } from "../../ui/notify";
import { invoke } from "../../bridge";

interface PluginsState {
  plugins: PluginRecord[];
  skills: SkillRecord[];
  loaded: boolean;
  error: string | null;
}

export const usePlugins = create<PluginsState>(() => ({ plugins: [], skills: [], loaded: false, error: null }));

let running: Promise<void> | null = null;
let again = false;

// One read at a time; a reload asked for meanwhile runs once more afterwards.
export function loadPlugins(): Promise<void> {
  if (running) {
    again = true;
    return running;
  }
  running = (async () => {
    do {
      again = false;
      try {
        const [plugins, skills] = await Promise.all([api.plugins.plugins_list(), api.skills.skills_list()]);
        usePlugins.setState({ plugins, skills, loaded: true, error: null });
      } catch (error) {
        usePlugins.setState({ loaded: true, error: errorMessage(error) });
      }
    } while (again);
    running = null;
  })();
  return running;
}

async function pickFolder(title: string): Promise<string | null> {
  let picked: unknown;
  try {
    picked = await invoke("plugin:dialog|open", { options: { title, directory: true, multiple: false } });
  } catch (error) {
    notify("error", errorMessage(error));
    return null;
  }
  return typeof picked === "string" && picked ? picked : null;
}

export async function installPluginFrom(path: string): Promise<void> {
  try {
    const plugin = await api.plugins.plugin_install({ path });
    notify("success", `Installed ${plugin.manifest?.name ?? plugin.id} ${plugin.manifest?.version ?? ""}`.trim());
  } catch (error) {
    notify("error", `Could not install the plugin: ${errorMessage(error)}`);
  }
  await loadPlugins();
}

export async function installPlugin(): Promise<void> {
  const path = await pickFolder("Install Plugin from Folder (the folder with zoltmirva-plugin.json)");
  if (path) await installPluginFrom(path);
}

export async function uninstallPlugin(plugin: PluginRecord): Promise<void> {
  const name = plugin.manifest?.name ?? plugin.id;
  if (!(await confirm("Uninstall Plugin", `Uninstall ${name}? Its folder is deleted.`, "Uninstall", true))) return;
  try {
    await api.plugins.plugin_uninstall({ id: plugin.id });
  } catch (error) {
    notify("error", `Could not uninstall ${name}: ${errorMessage(error)}`);
  }
  await loadPlugins();
}

export async function addSkill(): Promise<void> {
  const path = await pickFolder("Add Skill from Folder (the folder with SKILL.md)");
  if (!path) return;
  try {
    const skill = await api.skills.skill_install({ path });
    notify("success", `Added the skill ${skill.name}`);
  } catch (error) {
    notify("error", `Could not add the skill: ${errorMessage(error)}`);
  }
  await loadPlugins();
}

export async function removeSkill(skill: SkillRecord): Promise<void> {
  if (!(await confirm("Remove Skill", `Remove the skill ${skill.name}? Its folder is deleted.`, "Remove", true))) return;
  try {
    await api.skills.skill_remove({ dir: skill.dir });
  } catch (error) {
    notify("error", `Could not remove ${skill.name}: ${errorMessage(error)}`);
  }
  await loadPlugins();
}

export async function openSkillsFolder(): Promise<void> {
  try {
    await api.skills.skills_reveal();
  } catch (error) {
    notify("error", `Could not open the skills folder: ${errorMessage(error)}`);
  }
}

if (bridgePresent()) {
  void listen("plugins-changed", () => void loadPlugins())
    .then(() => loadPlugins())
    .catch(() => {});
}
