// The GitHub commands' answers (the token itself never reaches the page).

export interface GithubConnection {
  // A client id is built in, so the device flow can start.
  configured: boolean;
  // A token is stored.
  connected: boolean;
  login: string | null;
  // Why GitHub did not say whose the token is (for example a token it no longer accepts).
  problem: string | null;
}

export interface DeviceCode {
  userCode: string;
  verificationUri: string;
  expiresIn: number;
}

export interface GithubRepo {
  fullName: string;
  description: string | null;
  private: boolean;
  url: string;
}

export interface GithubItem {
  number: number;
  title: string;
  url: string;
  author: string;
  draft: boolean;
}

export interface GithubCheck {
  name: string;
  branch: string;
  // The run's conclusion ("success", "failure" …), else its status ("in_progress" …), else "unknown".
  state: string;
  url: string;
}

export interface GithubOverview {
  owner: string;
  repo: string;
  url: string;
  pulls: GithubItem[];
  issues: GithubItem[];
  checks: GithubCheck[];
}
