import { markStartup } from "./startup_marks";
markStartup("entry module running");
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { bridgePresent, startBridge } from "./bridge";
import "@fontsource-variable/inter/opsz.css";
import "@fontsource-variable/inter/opsz-italic.css";
import "./styles.css";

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
}
