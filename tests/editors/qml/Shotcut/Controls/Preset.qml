import QtQuick

Item {
    property var parameters: []

    signal beforePresetLoaded()
    signal presetSelected()
}
