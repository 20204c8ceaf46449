// Shotcut's panel as Shotcut on Qt 6 runs it: Qt's own controls, Shotcut's controls as in
// tests/editors/qml, and Shotcut's filter and producer as the context the panel finds them in.
import QtQuick
import QtTest
import '../../../editors/shotcut/tavrin/tables.js' as Tables

Item {
    id: top

    width: 460
    height: 420

    // Shotcut's filter: the parameters the panel sets, kept as Shotcut keeps them, as text.
    QtObject {
        id: filter

        property var values: ({})
        property bool isNew: true
        property int animateIn: 0
        property int animateOut: 0

        signal changed()
        signal inChanged()
        signal outChanged()
        signal propertyChanged(string name)

        function get(name) {
            return name in values ? values[name] : '';
        }
        function set(name, value) {
            values[name] = String(value);
            changed();
        }
        function getDouble(name, position) {
            return parseFloat(get(name));
        }
        function keyframeCount(name) {
            return 0;
        }
        function savePreset(parameters) {
        }
    }

    QtObject {
        id: producer

        property int position: 0
    }

    function presetList(item) {
        if (item.currentIndex !== undefined && typeof item.activated === 'function'
                && item.model && item.model.length === Tables.presetRows.length + 1)
            return item;
        for (var i = 0; i < item.children.length; i++) {
            var found = presetList(item.children[i]);
            if (found)
                return found;
        }
        return null;
    }

    TestCase {
        name: 'ShotcutPanel'

        function test_choosePreset() {
            var component = Qt.createComponent('../../../editors/shotcut/tavrin/ui.qml');
            compare(component.status, Component.Ready, component.errorString());
            var panel = component.createObject(top);
            verify(panel);
            compare(filter.get('kernel'), Tables.defaults.kernel);
            var list = presetList(panel);
            verify(list, 'no preset list in the panel');
            var row = 3;
            list.activated(row + 1);
            compare(filter.get('preset'), String(row));
            compare(filter.get('kernel'), Tables.presetRows[row].slice(0, 9).join(' '));
            compare(list.currentIndex, row + 1);
            panel.destroy();
        }
    }
}
