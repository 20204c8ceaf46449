import QtQuick.Controls

ComboBox {
}
