// Tavrin's panel in Shotcut 22.12. It addresses the plug-in's parameters by name (MLT takes a
// frei0r parameter by name or by index), so a saved project reads as the melt command line does.
// The controls keep each other consistent as the editor's own settings window does: a preset
// shows its kernel and divisor in the grid, and a coefficient or divisor changed by hand clears the
// preset (the divisor also switches the automatic divisor off). Texts and presets: tables.js.
import QtQuick 2.12
import QtQuick.Controls 2.12
import QtQuick.Layouts 1.12
import Shotcut.Controls 1.0 as Shotcut
import 'tables.js' as Tables

Item {
    id: root

    property var parameterNames: ['preset', 'kernel', 'divisor', 'y', 'chroma', 'vector', 'workers']
    property bool blockUpdate: true

    // The preset in use (0..13), or -1 for none or a value the plug-in would refuse.
    function presetInUse() {
        var text = String(filter.get('preset')).trim();
        if (!/^[0-9]+$/.test(text))
            return -1;
        var p = parseInt(text, 10);
        return p < Tables.presetRows.length ? p : -1;
    }

    // The nine coefficients of the kernel text, or null where the plug-in would refuse it.
    function kernelOf(text) {
        var cells = String(text).trim().split(/\s*,\s*|\s+/);
        if (cells.length !== 9)
            return null;
        var k = [];
        for (var i = 0; i < 9; i++) {
            if (!/^-?[0-9]+$/.test(cells[i]))
                return null;
            var v = parseInt(cells[i], 10);
            if (v < Tables.coefficientRange[0] || v > Tables.coefficientRange[1])
                return null;
            k.push(v);
        }
        return k;
    }

    function autoDivisor(k) {
        var sum = 0;
        for (var i = 0; i < 9; i++)
            sum += k[i];
        return Math.min(Math.max(sum, 1), Tables.divisorRange[1]);
    }

    function isAuto(text) {
        var t = String(text).trim();
        return t === '' || t === 'auto';
    }

    function on(name) {
        return parseFloat(filter.get(name)) >= 0.5;
    }

    function gridKernel() {
        var k = [];
        for (var i = 0; i < 9; i++)
            k.push(Math.round(coefficients.itemAt(i).value));
        return k;
    }

    function setControls() {
        blockUpdate = true;
        var p = presetInUse();
        var k = p >= 0 ? Tables.presetRows[p].slice(0, 9) : (kernelOf(filter.get('kernel')) || [0, 0, 0, 0, 1, 0, 0, 0, 0]);
        var automatic = isAuto(filter.get('divisor'));
        presetCombo.currentIndex = p + 1;
        for (var i = 0; i < 9; i++)
            coefficients.itemAt(i).value = k[i];
        autoCheck.checked = automatic;
        divisorBox.value = p >= 0 ? Tables.presetRows[p][9] : automatic ? autoDivisor(k) : parseInt(filter.get('divisor'), 10);
        yCheck.checked = on('y');
        chromaCheck.checked = on('chroma');
        vectorCheck.checked = on('vector');
        workersField.text = filter.get('workers');
        blockUpdate = false;
    }

    function choosePreset(entry) {
        if (entry === 0) {
            filter.set('preset', '');
        } else {
            var row = Tables.presetRows[entry - 1];
            filter.set('preset', String(entry - 1));
            filter.set('kernel', row.slice(0, 9).join(' '));
            if (!autoCheck.checked)
                filter.set('divisor', String(row[9]));
        }
        setControls();
    }

    function coefficientChanged() {
        if (blockUpdate)
            return;
        // Read the grid before the first set: each set redraws the controls from the filter.
        var kernel = gridKernel().join(' ');
        filter.set('preset', '');
        filter.set('kernel', kernel);
        setControls();
    }

    function divisorChanged() {
        if (blockUpdate)
            return;
        var kernel = gridKernel().join(' ');
        var divisor = String(Math.round(divisorBox.value));
        filter.set('preset', '');
        filter.set('kernel', kernel);
        filter.set('divisor', divisor);
        setControls();
    }

    width: 420
    height: 360
    Component.onCompleted: {
        if (filter.isNew) {
            for (var i = 0; i < parameterNames.length; i++)
                filter.set(parameterNames[i], Tables.defaults[parameterNames[i]]);
        }
        setControls();
        console.log('tavrin: Shotcut panel loaded, parameters by name: ' + parameterNames.join(' '));
    }

    GridLayout {
        anchors.fill: parent
        anchors.margins: 8
        columns: 2

        Label {
            text: Tables.presetLabel
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: presetCombo

            Layout.fillWidth: true
            model: Tables.presetEntries
            onActivated: choosePreset(index)
        }

        Label {
            text: Tables.kernelLabel.replace(/ \(/, '\n(')
            Layout.alignment: Qt.AlignRight | Qt.AlignTop
            horizontalAlignment: Text.AlignRight
        }

        GridLayout {
            columns: 3

            Repeater {
                id: coefficients

                model: 9

                Shotcut.DoubleSpinBox {
                    Layout.preferredWidth: 90
                    from: Tables.coefficientRange[0]
                    to: Tables.coefficientRange[1]
                    decimals: 0
                    stepSize: 1
                    onValueModified: coefficientChanged()

                    Shotcut.HoverTip {
                        text: Tables.coefficientLabels[index]
                    }
                }
            }
        }

        Label {
            text: Tables.divisorLabel
            Layout.alignment: Qt.AlignRight
        }

        RowLayout {
            CheckBox {
                id: autoCheck

                text: Tables.autoLabel
                onClicked: {
                    var divisor = checked ? 'auto' : String(Math.round(divisorBox.value));
                    filter.set('divisor', divisor);
                    setControls();
                }
            }

            Shotcut.DoubleSpinBox {
                id: divisorBox

                Layout.preferredWidth: 90
                from: Tables.divisorRange[0]
                to: Tables.divisorRange[1]
                decimals: 0
                stepSize: 1
                onValueModified: divisorChanged()
            }
        }

        Item {
            width: 1
        }

        CheckBox {
            id: yCheck

            text: Tables.yLabel
            onClicked: filter.set('y', checked ? 1 : 0)
        }

        Item {
            width: 1
        }

        CheckBox {
            id: chromaCheck

            text: Tables.chromaLabel
            onClicked: filter.set('chroma', checked ? 1 : 0)
        }

        Item {
            width: 1
        }

        CheckBox {
            id: vectorCheck

            text: Tables.vectorLabel
            onClicked: filter.set('vector', checked ? 1 : 0)
        }

        Label {
            text: Tables.workersLabel
            Layout.alignment: Qt.AlignRight
        }

        TextField {
            id: workersField

            Layout.fillWidth: true
            placeholderText: Tables.workersHint
            selectByMouse: true
            onEditingFinished: filter.set('workers', text.trim())
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            setControls();
        }

        target: filter
    }
}
