// Colours and sizes of the ten-foot look: type that reads from three metres
// on a 720-line stage, and one focus colour for everything that can be chosen.
.pragma library

var background = "#0b1526";
var panel = "#16233a";
var panelLight = "#22334f";
var focus = "#f2a93b";
var text = "#f4f6fa";
var dim = "#a9b6cc";
var warn = "#ff7b6b";
var good = "#6fd39a";
var font = "DejaVu Sans";
var titleSize = 46;
var bodySize = 30;
var smallSize = 24;
var margin = 64;
