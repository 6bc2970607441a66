// The Plugins and Skills sections of the Extensions view: what is installed, with install, switch,
// uninstall and remove.

import { FolderOpen, Plus } from "lucide-react";
import type { ReactNode } from "react";
import type { PluginRecord, SkillRecord } from "../../api";
import { pluginExtensionId } from "../plugins/model";
import { addSkill, installPlugin, openSkillsFolder, removeSkill, uninstallPlugin, usePlugins } from "../plugins/store";
import { notify } from "../../ui/notify";
import { setExtensionDisabled, useExtensions } from "./switched_off";

type SectionFrame = (props: { title: string; count?: number; children: ReactNode }) => ReactNode;

function PluginRow({ plugin }: { plugin: PluginRecord }) {
  const extensionId = pluginExtensionId(plugin.id);
  const off = useExtensions((s) => s.disabled.includes(extensionId));
  const manifest = plugin.manifest;
  const toggle = async () => {
    const problem = await setExtensionDisabled(extensionId, !off);
    if (problem) notify("error", problem);
  };
  return (
    <li className="zv-engine zv-plugin" data-plugin={plugin.id} data-disabled={off ? "1" : "0"} title={plugin.path}>
      <div className="zv-engine-top">
        <span className="zv-engine-name">{manifest?.name ?? plugin.id}</span>
        {manifest && <span className="zv-file-folder">{manifest.version}</span>}
        {manifest && (
          <button className="zv-small" data-action={off ? "enable" : "disable"} onClick={() => void toggle()}>
            {off ? "Enable" : "Disable"}
          </button>
        )}
        <button className="zv-small" data-action="uninstall" onClick={() => void uninstallPlugin(plugin)}>
          Uninstall
        </button>
      </div>
      <div className="zv-engine-bottom zv-file-folder">
        {manifest ? (manifest.description ?? manifest.publisher ?? manifest.id) : <span className="zv-error">{plugin.error}</span>}
      </div>
    </li>
  );
}

function SkillRow({ skill }: { skill: SkillRecord }) {
  const from = skill.source === "plugin" ? `plugin ${skill.pluginId}` : skill.source;
  return (
    <li className="zv-engine zv-skill" data-skill={skill.name} data-source={skill.source} title={skill.path}>
      <div className="zv-engine-top">
        <span className="zv-engine-name">{skill.name}</span>
        <span className="zv-badge">{from}</span>
        {skill.source === "user" && (
          <button className="zv-small" data-action="remove" onClick={() => void removeSkill(skill)}>
            Remove
          </button>
        )}
      </div>
      {skill.description && <div className="zv-engine-bottom zv-file-folder">{skill.description}</div>}
    </li>
  );
}

export function PluginSections({ Section }: { Section: SectionFrame }) {
  const { plugins, skills, loaded, error } = usePlugins();
  return (
    <>
      <Section title="Plugins" count={plugins.length}>
        <div className="zv-section-actions">
          <button className="zv-small" data-action="install-plugin" onClick={() => void installPlugin()}>
            <Plus size={12} /> Install Plugin from Folder…
          </button>
        </div>
        {error && <div className="zv-message-box zv-error">{error}</div>}
        {loaded && !plugins.length && <div className="zv-empty">No plugins installed.</div>}
        <ul className="zv-files zv-plugins">
          {plugins.map((plugin) => (
            <PluginRow key={plugin.id} plugin={plugin} />
          ))}
        </ul>
      </Section>
      <Section title="Skills" count={skills.length}>
        <div className="zv-section-actions">
          <button className="zv-small" data-action="add-skill" onClick={() => void addSkill()}>
            <Plus size={12} /> Add Skill from Folder…
          </button>
          <button className="zv-small" data-action="open-skills" onClick={() => void openSkillsFolder()}>
            <FolderOpen size={12} /> Open Skills Folder
          </button>
        </div>
        {loaded && !skills.length && <div className="zv-empty">No skills.</div>}
        <ul className="zv-files zv-skills">
          {skills.map((skill) => (
            <SkillRow key={`${skill.source}:${skill.dir}`} skill={skill} />
          ))}
        </ul>
      </Section>
    </>
  );
}
