// Written by editors/generate: change it there.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: 'Tavrin'
    keywords: 'tavrin convolution kernel 3x3 blur sharpen edge emboss'
    mlt_service: 'frei0r.tavrin'
    qml: 'ui.qml'
}
