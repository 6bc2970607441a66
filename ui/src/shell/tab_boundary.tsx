// A tab whose header fails to render shows its title in the error colour instead of taking its group of
// tabs (and the panes under them) down with it.

import { Component, type ReactNode } from "react";

export const TAB_FAULT_TEXT = "This tab could not be shown";

export class TabBoundary extends Component<{ paneId: string; title: string; children: ReactNode }, { failed: boolean }> {
  state = { failed: false };
  static getDerivedStateFromError() {
    return { failed: true };
  }
  componentDidCatch(error: unknown, info: { componentStack?: string | null }) {
    console.error(error, info.componentStack);
  }
  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <div className="tab tab-fault" role="alert" data-pane-id={this.props.paneId} title={TAB_FAULT_TEXT} aria-label={`${this.props.title}: ${TAB_FAULT_TEXT}`}>
        <span className="tab-title">{this.props.title || TAB_FAULT_TEXT}</span>
      </div>
    );
  }
}
