import { createRoot } from "react-dom/client";
import { App, beginStartUp } from "./App";
import { bridgePresent, startBridge } from "./bridge";
import "@fontsource-variable/inter/opsz.css";
import "@fontsource-variable/inter/opsz-italic.css";
import "./styles.css";
import { markStartup } from "./startup_marks";

// Every module the entry imports has run by now.
markStartup("entry module running");

const root = createRoot(document.getElementById("root")!);
if (!bridgePresent()) {
  root.render(
    <div className="notice">
      ZOLTMIRVA must run inside its desktop shell. Start the development build with <code>bash scripts/run</code>.
    </div>,
  );
} else {
  root.render(<App />);
  void startBridge();
  // A failed start is shown by App, which waits for the same start.
  beginStartUp().catch(() => {});
}
