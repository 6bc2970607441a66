// Styles every view uses; loaded with the view registrations.
import "@vscode/codicons/dist/codicon.css";
import "./views.css";
