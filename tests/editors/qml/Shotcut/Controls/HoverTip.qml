import QtQuick

MouseArea {
    property string text
}
