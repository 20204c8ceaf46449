import QtQuick

Item {
    property var keyframableParameters: []
    property var startValues: []
    property var middleValues: []
    property var endValues: []
    property bool blockUpdate: true

    function resetSimpleKeyframes() {
    }

    function initializeSimpleKeyframes() {
    }

    function getPosition() {
        return 0;
    }

    function isSimpleKeyframesActive() {
        return false;
    }

    function updateFilter(parameter, value, button, position) {
    }

    function toggleKeyframes(isEnabled, parameter, value) {
    }
}
