import QtQuick

Item {
    property string text
    property bool checked

    signal clicked()
    signal toggled()
}
