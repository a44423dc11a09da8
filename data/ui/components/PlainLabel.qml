// Every text on the stage: shown as it is, never read as markup. Titles,
// names, comments and subtitles come from files and from online replies; as
// rich text a title could load a file or an address, or draw itself as
// something else. Texts that come from outside go through Model.shown, which
// takes out the direction overrides that would let a name read backwards.
import QtQuick

Text {
    textFormat: Text.PlainText
}
