import QtQuick

TextInput {
    property string placeholderText
}
