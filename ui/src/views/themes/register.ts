// Colour and file icon themes of editor extensions apply from the start, whether or not extensions
// may run code.
import { startColorThemes } from "../../extensions/color_theme_apply";
import { startIconThemes } from "../../extensions/icon_theme_apply";

startColorThemes();
startIconThemes();
