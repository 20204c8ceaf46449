import QtQuick

Item {
    property int value
    property int from
    property int to
    property bool editable
    property var validator
    property var textFromValue
    property var valueFromText
    property TextInput contentItem: TextInput {
    }

    signal valueModified()
}
