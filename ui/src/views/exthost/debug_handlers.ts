// What the extension host may ask of debugging: start and stop sessions, add and remove breakpoints.
// A new host learns the breakpoints at once.

import type { ExtHostConnection } from "../../exthost/connection";
import { addBreakpoints, breakpointRecords, removeBreakpoints } from "../../exthost/breakpoints";
import { hostLog } from "../../exthost/store";
import { availableConfigurations, debugEnded, debugMessage, endAllSessions, startReporting, stopDebugging, type LaunchConfiguration } from "./debug";

export function installDebugHandlers(connection: ExtHostConnection): void {
  const on = connection.onRequest.bind(connection);
  on("debug.message", ([session, message]) => debugMessage(String(session), message));
  on("debug.adapterExit", ([session]) => debugEnded(String(session)));
  // (folder URI, a launch configuration's name or a configuration): true once the session runs.
  on("debug.start", async ([, nameOrConfiguration]) => {
    let configuration: LaunchConfiguration | null = null;
    if (typeof nameOrConfiguration === "string") {
      configuration = (await availableConfigurations()).find((c) => c.name === nameOrConfiguration) ?? null;
      if (!configuration) {
        hostLog("warn", `An extension asked to debug "${nameOrConfiguration}", which no launch configuration is named.`);
        return false;
      }
    } else if (nameOrConfiguration && typeof nameOrConfiguration === "object") {
      const c = nameOrConfiguration as Record<string, unknown>;
      if (typeof c.type !== "string" || typeof c.request !== "string") return false;
      configuration = { ...c, type: c.type, request: c.request, name: typeof c.name === "string" ? c.name : c.type };
    }
    if (!configuration) return false;
    return startReporting(configuration);
  });
  on("debug.stop", async ([session]) => {
    await stopDebugging(typeof session === "string" ? session : undefined);
    return null;
  });
  on("debug.addBreakpoints", ([records]) => {
    addBreakpoints(Array.isArray(records) ? records : []);
    return null;
  });
  on("debug.removeBreakpoints", ([ids]) => {
    removeBreakpoints(Array.isArray(ids) ? ids : []);
    return null;
  });
  endAllSessions();
  connection.notify("debug.breakpoints", [breakpointRecords()]);
}
