import { describe, expect, it } from "vitest";
import type { GithubConnection } from "../api/github_types";
import { checkStateKind, expiryText, githubAccountRow, githubFailureText, gitFailureText } from "./model";

const conn = (c: Partial<GithubConnection>): GithubConnection => ({
  configured: true,
  connected: false,
  login: null,
  problem: null,
  ...c,
});

describe("GitHub texts", () => {
  it.each([
    ["invalid input: GitHub was told no.", "GitHub was told no."],
    ["invalid input: cancelled", null],
    ["invalid input: ", ""],
    ["Command github_repos not found", "Command github_repos not found"],
    // Only the error kind's prefix goes, not the same words later on.
    ["invalid input: invalid input: x", "invalid input: x"],
  ])("githubFailureText(%j)", (message, expected) => {
    expect(githubFailureText(message)).toBe(expected);
  });

  it("drops git's kind word only at the start", () => {
    expect(gitFailureText("git: The remote has commits you do not have. Pull first.")).toBe(
      "The remote has commits you do not have. Pull first.",
    );
    expect(gitFailureText("no workspace is open")).toBe("no workspace is open");
  });

  it("times a code as minutes and seconds", () => {
    expect(expiryText(900)).toBe("15:00");
    expect(expiryText(61.9)).toBe("1:01");
    expect(expiryText(-3)).toBe("0:00");
  });
});

describe("the Accounts menu's GitHub row", () => {
  it.each([
    [null, null],
    [conn({ configured: false }), null],
    [conn({}), { kind: "connect", label: "Connect GitHub…" }],
    [
      conn({ connected: true, login: "octocat" }),
      { kind: "connected", label: "octocat (GitHub)", detail: undefined, page: "https://github.com/octocat" },
    ],
    // Connected without a client id still shows the account, so it can be disconnected.
    [
      conn({ configured: false, connected: true, problem: "GitHub no longer accepts this connection. Connect again." }),
      {
        kind: "connected",
        label: "Unknown account (GitHub)",
        detail: "GitHub no longer accepts this connection. Connect again.",
        page: "https://github.com",
      },
    ],
  ])("%j", (connection, expected) => {
    expect(githubAccountRow(connection)).toEqual(expected);
  });
});

describe("workflow run states", () => {
  const run = (state: string) => ({ name: "CI", branch: "main", state, url: "u" });
  it.each([
    ["success", "ok"],
    ["failure", "fail"],
    ["in_progress", "running"],
    ["cancelled", "other"],
    ["unknown", "other"],
  ])("%s is %s", (state, kind) => {
    expect(checkStateKind(run(state))).toBe(kind);
  });
});
