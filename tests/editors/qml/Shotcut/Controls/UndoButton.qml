import QtQuick.Controls

Button {
}
