import QtQuick.Controls

Button {
    property bool checked

    signal toggled()
}
