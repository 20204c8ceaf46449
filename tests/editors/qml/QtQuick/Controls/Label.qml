import QtQuick

Text {
}
