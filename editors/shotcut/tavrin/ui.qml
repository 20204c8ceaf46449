// Tavrin's panel in Shotcut 22.12. It addresses the plug-in's parameters by name (MLT takes a
// frei0r parameter by name or by index), so a saved project reads as the melt command line does.
// The controls keep each other consistent as the editor's own settings window does: a preset
// shows its kernel and divisor in the grid, and a coefficient or divisor changed by hand clears the
// preset (the divisor also switches the automatic divisor off). The amount is the one number
// Shotcut can animate: its slider shows and sets the value at the player's position, and keyframes
// come and go with its keyframe button or the Keyframes panel. Texts, presets and the parameters'
// names: tables.js.
import QtQuick 2.15
import QtQuick.Controls 2.15
import QtQuick.Layouts 1.15
import Shotcut.Controls 1.0 as Shotcut
import 'tables.js' as Tables

Shotcut.KeyframableFilter {
    id: root

    property var parameterNames: Tables.parameterNames

    // A whole-number box for the grid and the divisor. Shotcut's own number box takes Tab to its
    // layout rather than its text, so what is typed after a Tab went nowhere, and it drops a digit
    // that would leave the range; this one takes the focus into its text with the text selected,
    // and limits the number to the range when editing finishes.
    component NumberBox: SpinBox {
        id: box

        function commit() {
            var typed = parseInt(contentItem.text, 10);
            var limited = isNaN(typed) ? value : Math.min(Math.max(typed, from), to);
            contentItem.text = String(limited);
            if (limited !== value) {
                value = limited;
                valueModified();
            }
        }

        Layout.preferredWidth: 90
        editable: true
        validator: RegularExpressionValidator {
            regularExpression: /[-+]?[0-9]{0,9}/
        }
        textFromValue: function(v) {
            return String(v);
        }
        valueFromText: function(text) {
            var typed = parseInt(text, 10);
            return isNaN(typed) ? value : Math.min(Math.max(typed, from), to);
        }
        onActiveFocusChanged: {
            if (activeFocus) {
                contentItem.forceActiveFocus(Qt.TabFocusReason);
                contentItem.selectAll();
            } else {
                commit();
            }
        }

        Connections {
            function onEditingFinished() {
                box.commit();
            }

            function onAccepted() {
                box.commit();
            }

            target: box.contentItem
        }
    }

    // The preset in use (a row of Tables.presetRows), or -1 for none or a value the plug-in would refuse.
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
            k.push(coefficients.itemAt(i).value);
        return k;
    }

    function setAmount() {
        var position = getPosition();
        blockUpdate = true;
        // A project saved before the amount existed has none: the plug-in's default is in force.
        var absent = String(filter.get('amount')) === '';
        amountSlider.value = (absent ? Tables.defaults.amount : filter.getDouble('amount', position)) * 100;
        amountKeyframes.checked = filter.animateIn <= 0 && filter.animateOut <= 0 && filter.keyframeCount('amount') > 0;
        blockUpdate = false;
        amountSlider.enabled = isSimpleKeyframesActive();
    }

    function setControls() {
        blockUpdate = true;
        var p = presetInUse();
        var k = p >= 0 ? Tables.presetRows[p].slice(0, 9) : (kernelOf(filter.get('kernel')) || Tables.identityKernel);
        var automatic = isAuto(filter.get('divisor'));
        presetCombo.currentIndex = p + 1;
        for (var i = 0; i < 9; i++)
            coefficients.itemAt(i).value = k[i];
        autoCheck.checked = automatic;
        divisorBox.value = p >= 0 ? Tables.presetRows[p][9] : automatic ? autoDivisor(k) : parseInt(filter.get('divisor'), 10);
        for (var n = 0; n < Tables.switches.length; n++)
            switches.itemAt(n).checked = on(Tables.switches[n].name);
        for (var t = 0; t < Tables.texts.length; t++)
            texts.itemAt(t).text = filter.get(Tables.texts[t].name);
        blockUpdate = false;
        setAmount();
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

    function setKernel(kernel) {
        filter.set('preset', '');
        filter.set('kernel', kernel.join(' '));
        setControls();
    }

    function coefficientChanged() {
        // Read the grid before the first set: each set redraws the controls from the filter.
        if (!blockUpdate)
            setKernel(gridKernel());
    }

    function setDivisor(divisor) {
        var kernel = gridKernel().join(' ');
        filter.set('preset', '');
        filter.set('kernel', kernel);
        filter.set('divisor', divisor);
        setControls();
    }

    function divisorChanged() {
        if (!blockUpdate)
            setDivisor(String(divisorBox.value));
    }

    function setSwitch(name, checked) {
        filter.set(name, checked ? 1 : 0);
        setControls();
    }

    function amountChanged(position) {
        updateFilter('amount', amountSlider.value / 100, amountKeyframes, position);
    }

    keyframableParameters: ['amount']
    startValues: [0]
    middleValues: [Tables.defaults.amount]
    endValues: [0]
    width: 460
    height: 420
    Component.onCompleted: {
        if (filter.isNew) {
            for (var i = 0; i < parameterNames.length; i++)
                filter.set(parameterNames[i], Tables.defaults[parameterNames[i]]);
            filter.savePreset(preset.parameters);
        }
        setControls();
        console.log('tavrin: Shotcut panel loaded, parameters by name: ' + parameterNames.join(' '));
    }

    GridLayout {
        id: grid

        anchors.fill: parent
        anchors.margins: 8
        columns: 4

        Label {
            text: Tables.savedLabel
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.Preset {
            id: preset

            Layout.columnSpan: 3
            parameters: root.parameterNames
            // Shotcut writes no empty value into saved settings (no preset, every processor):
            // each parameter takes its default first, and the saved ones then come over it.
            onBeforePresetLoaded: {
                root.resetSimpleKeyframes();
                for (var i = 0; i < root.parameterNames.length; i++)
                    filter.set(root.parameterNames[i], Tables.defaults[root.parameterNames[i]]);
            }
            onPresetSelected: {
                root.initializeSimpleKeyframes();
                root.setControls();
            }
        }

        Label {
            text: Tables.presetLabel
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.ComboBox {
            id: presetCombo

            Layout.fillWidth: true
            model: Tables.presetEntries
            onActivated: function(index) {
                root.choosePreset(index);
            }
        }

        Shotcut.UndoButton {
            id: presetUndo

            onClicked: root.choosePreset(0)
        }

        Item {
            width: 1
        }

        // The coefficients' names three to a line, as the grid holds them.
        Label {
            text: Tables.kernelLabel.replace(/ \(/, '\n(').replace(/(\d\d \d\d \d\d) /g, '$1\n')
            Layout.alignment: Qt.AlignRight | Qt.AlignTop
            horizontalAlignment: Text.AlignRight
        }

        GridLayout {
            columns: 3

            Repeater {
                id: coefficients

                model: 9

                NumberBox {
                    id: cell

                    required property int index

                    from: Tables.coefficientRange[0]
                    to: Tables.coefficientRange[1]
                    onValueModified: root.coefficientChanged()

                    Shotcut.HoverTip {
                        text: Tables.coefficientLabels[cell.index]
                    }
                }
            }
        }

        Shotcut.UndoButton {
            Layout.alignment: Qt.AlignTop
            onClicked: root.setKernel(Tables.identityKernel)
        }

        Item {
            width: 1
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
                    filter.set('divisor', checked ? 'auto' : String(divisorBox.value));
                    root.setControls();
                }
            }

            NumberBox {
                id: divisorBox

                from: Tables.divisorRange[0]
                to: Tables.divisorRange[1]
                onValueModified: root.divisorChanged()
            }
        }

        Shotcut.UndoButton {
            onClicked: {
                filter.set('divisor', Tables.defaults.divisor);
                root.setControls();
            }
        }

        Item {
            width: 1
        }

        // A switch a line, each with its undo button, in the columns of the rows above.
        Repeater {
            id: switches

            model: Tables.switches

            Item {
                id: line

                required property var modelData
                property alias checked: box.checked

                Layout.columnSpan: 4
                Layout.fillWidth: true
                implicitHeight: Math.max(box.implicitHeight, undo.implicitHeight)

                CheckBox {
                    id: box

                    x: presetCombo.x
                    width: presetUndo.x - presetCombo.x
                    text: line.modelData.label
                    onClicked: root.setSwitch(line.modelData.name, checked)
                }

                Shotcut.UndoButton {
                    id: undo

                    x: presetUndo.x
                    onClicked: root.setSwitch(line.modelData.name, Tables.defaults[line.modelData.name])
                }
            }
        }

        // A line of text a parameter (its label, its field, its undo button), in the same columns.
        Repeater {
            id: texts

            model: Tables.texts

            Item {
                id: textLine

                required property var modelData
                property alias text: field.text

                Layout.columnSpan: 4
                Layout.fillWidth: true
                implicitHeight: Math.max(field.implicitHeight, textUndo.implicitHeight)

                Label {
                    x: presetCombo.x - grid.columnSpacing - width
                    anchors.verticalCenter: parent.verticalCenter
                    text: textLine.modelData.label
                }

                TextField {
                    id: field

                    x: presetCombo.x
                    width: presetCombo.width
                    anchors.verticalCenter: parent.verticalCenter
                    placeholderText: textLine.modelData.hint
                    selectByMouse: true
                    onEditingFinished: filter.set(textLine.modelData.name, text.trim())
                }

                Shotcut.UndoButton {
                    id: textUndo

                    x: presetUndo.x
                    anchors.verticalCenter: parent.verticalCenter
                    onClicked: {
                        filter.set(textLine.modelData.name, Tables.defaults[textLine.modelData.name]);
                        root.setControls();
                    }
                }
            }
        }

        Label {
            text: Tables.amountLabel
            Layout.alignment: Qt.AlignRight
        }

        Shotcut.SliderSpinner {
            id: amountSlider

            minimumValue: 0
            maximumValue: 100
            decimals: 1
            suffix: ' %'
            onValueChanged: root.amountChanged(root.getPosition())
        }

        Shotcut.UndoButton {
            onClicked: amountSlider.value = Tables.defaults.amount * 100
        }

        Shotcut.KeyframesButton {
            id: amountKeyframes

            onToggled: {
                root.toggleKeyframes(checked, 'amount', amountSlider.value / 100);
                root.setAmount();
            }
        }

        Item {
            Layout.fillHeight: true
        }
    }

    Connections {
        function onChanged() {
            root.setControls();
        }

        function onInChanged() {
            root.amountChanged(null);
        }

        function onOutChanged() {
            root.amountChanged(null);
        }

        function onAnimateInChanged() {
            root.amountChanged(null);
        }

        function onAnimateOutChanged() {
            root.amountChanged(null);
        }

        function onPropertyChanged(name) {
            root.setAmount();
        }

        target: filter
    }

    Connections {
        function onPositionChanged() {
            root.setAmount();
        }

        target: producer
    }
}
