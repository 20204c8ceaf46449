import QtQuick

Item {
    property var model
    property int currentIndex

    signal activated(int index)
}
