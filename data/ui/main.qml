// The ZORVA ten-foot interface. The root item is the stage (1280x720, scaled
// by the player); it is also the invoker the program calls back on. The
// stage's behaviour is App's; this file puts the chrome and the player
// object in and answers the stage's requests for boxes.
import QtQuick
import "components"

App {
    id: root
    screens: chrome.screens
    player: playerObject
    boxes: [chrome.errorScreen, chrome.question, chrome.exitQuestion, chrome.keyboard]
    keyboardOpen: chrome.keyboard.visible
    leaving: chrome.exitQuestion.visible
    errorOpen: chrome.errorScreen.visible

    onExitAsked: chrome.exitQuestion.open()
    onKeyboardAsked: function (target) { chrome.keyboard.open(target); }
    onQuestionAsked: function (text, yesLabel, run) { chrome.question.ask(text, yesLabel, run); }
    onNoticeAsked: function (text) { chrome.notice.show(text); }
    onErrorAsked: function (message, labels, ids, flag) { chrome.errorScreen.open(message, labels, ids, flag); }
    onSocialAlertAsked: function (item) { chrome.alert.show(item); }

    Chrome { id: chrome; app: root }
    MediaPlayerObject { id: playerObject; app: root }
}
