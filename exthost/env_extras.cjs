'use strict';
// The parts of `vscode.env` that describe this program rather than ask the interface: telemetry
// (always off here, so loggers accept events and send none), the kind of window, the log level and
// the remote that is never there. `clipboard` and `openExternal` come from the window module.

function install({ EventEmitter, enums, log }) {
  const telemetryChanged = new EventEmitter();
  const logLevelChanged = new EventEmitter();
  const shellChanged = new EventEmitter();

  // A logger whose sender is never called for events, as with telemetry turned off; its `flush`
  // still runs at dispose so a sender that holds resources can let them go.
  function createTelemetryLogger(sender, options) {
    if (!sender || typeof sender.sendEventData !== 'function' || typeof sender.sendErrorData !== 'function') {
      throw new Error('createTelemetryLogger needs a sender with sendEventData and sendErrorData');
    }
    const enableStates = new EventEmitter();
    let disposed = false;
    return {
      get isUsageEnabled() {
        return false;
      },
      get isErrorsEnabled() {
        return false;
      },
      onDidChangeEnableStates: enableStates.event,
      logUsage: () => {},
      logError: () => {},
      dispose: () => {
        if (disposed) return;
        disposed = true;
        enableStates.dispose();
        if (typeof sender.flush === 'function') {
          Promise.resolve()
            .then(() => sender.flush())
            .catch((error) => log('warn', `a telemetry sender failed to flush: ${error && error.message}`));
        }
      },
      options: options || {},
    };
  }

  function extend(env, init) {
    const members = {
      uriScheme: () => (init() && init().uriScheme) || 'zoltmirva',
      appHost: () => 'desktop',
      uiKind: () => enums.UIKind.Desktop,
      remoteName: () => undefined,
      remoteAuthority: () => undefined,
      isTelemetryEnabled: () => false,
      isNewAppInstall: () => false,
      logLevel: () => enums.LogLevel.Info,
    };
    for (const [name, get] of Object.entries(members)) if (!(name in env)) Object.defineProperty(env, name, { enumerable: true, get });
    env.onDidChangeTelemetryEnabled = telemetryChanged.event;
    env.onDidChangeLogLevel = logLevelChanged.event;
    env.onDidChangeShell = shellChanged.event;
    env.createTelemetryLogger = createTelemetryLogger;
    // Loopback addresses are reachable as they stand from the window, which runs on this machine.
    env.asExternalUri = async (uri) => uri;
    return env;
  }

  return { extend, createTelemetryLogger };
}

module.exports = { install };
