import QtQuick

Item {
    property string text

    signal clicked()
}
