#!/usr/bin/env bash
# Plants text elements in a small movie and checks what the plain-text check
# of the movie lint says of each: plain ones pass, one that would read its
# text as markup fails and is named, a format line marked as the movie's own
# markup passes.
set -euo pipefail
lint=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "FAILED: $*" >&2; exit 1; }

make_movie() {
  local movie=$work/$1
  mkdir -p "$movie/components" "$movie/screens"
  printf 'import QtQuick\nText {\n    textFormat: Text.PlainText\n}\n' > "$movie/components/PlainLabel.qml"
  cat > "$movie/screens/Clean.qml" <<'QML'
import QtQuick
import "../components"
Item {
    PlainLabel { text: "<b>shown as written</b>" }
    Text { text: "one line"; textFormat: Text.PlainText }
    Text {
        text: "nested"
        textFormat: Text.PlainText
        Rectangle { width: 2 }
    }
    Text { text: "<i>ours</i>"; textFormat: Text.StyledText } // movie's own markup
    TextInput { text: "typed" }
}
QML
  echo "$movie"
}

expect_refused() {
  local movie=$1 what=$2 where=$3
  if "$lint" --plain-only "$movie" > "$work/out" 2>&1; then fail "$what passed"; fi
  grep -q "$where" "$work/out" || fail "$what is not named ($where): $(cat "$work/out")"
}

clean=$(make_movie clean)
"$lint" --plain-only "$clean" > "$work/out" 2>&1 || fail "a plain movie was refused: $(cat "$work/out")"

bare=$(make_movie bare)
printf 'import QtQuick\nItem {\n    Text { text: modelData.title }\n}\n' > "$bare/screens/Bare.qml"
expect_refused "$bare" "a Text without a format" "screens/Bare.qml:3: Text"

rich=$(make_movie rich)
printf 'import QtQuick\nItem {\n    Text {\n        text: modelData.title\n        textFormat: Text.RichText\n    }\n}\n' > "$rich/screens/Rich.qml"
expect_refused "$rich" "a Text in rich text" "screens/Rich.qml:5: a text format other than plain"

inner=$(make_movie inner)
printf 'import QtQuick\nItem {\n    Text {\n        text: modelData.title\n        Text { textFormat: Text.PlainText }\n    }\n}\n' > "$inner/screens/Inner.qml"
expect_refused "$inner" "a Text whose child alone is plain" "screens/Inner.qml:3: Text"

edit=$(make_movie edit)
printf 'import QtQuick\nItem {\n    TextEdit { text: modelData.comment }\n}\n' > "$edit/screens/Edit.qml"
expect_refused "$edit" "a TextEdit without a format" "screens/Edit.qml:3: TextEdit"

# A component of the movie that is a Text with no format of its own.
component=$(make_movie component)
printf 'import QtQuick\nText { font.bold: true }\n' > "$component/components/Headline.qml"
printf 'import QtQuick\nimport "../components"\nItem {\n    Headline { text: modelData.title }\n}\n' > "$component/screens/Uses.qml"
expect_refused "$component" "a Text component without a format" "screens/Uses.qml:4: Headline"

overridden=$(make_movie overridden)
printf 'import QtQuick\nimport "../components"\nItem {\n    PlainLabel { text: modelData.title; textFormat: Text.AutoText }\n}\n' > "$overridden/screens/Over.qml"
expect_refused "$overridden" "a PlainLabel set back to automatic" "screens/Over.qml:4: a text format other than plain"
echo "plain-text check: every case as expected"
