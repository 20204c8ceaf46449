import QtQuick

Item {
    property real value
    property real minimumValue
    property real maximumValue
    property int decimals: 0
    property string suffix
}
