// The outer "Window" and inner "Workbench" boundaries: a panel with the title, the detail, the error
// in a scrollable box and a reload button.

import { Component, type ReactNode } from "react";

interface Props {
  name: string;
  title: string;
  detail: string;
  onError?: () => void;
  onReload: () => void;
  children: ReactNode;
}

export class ErrorBoundary extends Component<Props, { error: unknown }> {
  state = { error: null as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { error: error ?? new Error("Unknown error") };
  }

  componentDidCatch(error: unknown, info: { componentStack?: string | null }) {
    console.error(`${this.props.name}:`, error, info.componentStack);
    this.props.onError?.();
  }

  render() {
    if (!this.state.error) return this.props.children;
    const message = this.state.error instanceof Error ? this.state.error.message : String(this.state.error);
    return (
      <div className="boundary" role="alert" data-boundary={this.props.name}>
        <h2>{this.props.title}</h2>
        <p>{this.props.detail}</p>
        <pre className="boundary-error">{message}</pre>
        <button className="btn primary" onClick={this.props.onReload}>
          Reload Window
        </button>
      </div>
    );
  }
}
