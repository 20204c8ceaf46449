// Written by editors/generate: change it there.
import QtQuick 2.0
import org.shotcut.qml 1.0

Metadata {
    type: Metadata.Filter
    name: 'Tavrin'
    keywords: 'tavrin convolution kernel 3x3 blur sharpen edge emboss'
    mlt_service: 'frei0r.tavrin'
    qml: 'ui.qml'

    // The amount is the one number Shotcut can animate: on its curve in the Keyframes panel,
    // and faded in and out by the filter's simple keyframes.
    keyframes {
        allowAnimateIn: true
        allowAnimateOut: true
        simpleProperties: ['amount']
        parameters: [
            Parameter {
                name: 'amount'
                property: 'amount'
                isCurve: true
                minimum: 0
                maximum: 1
            }
        ]
    }
}
