import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Corvana

// The application's name, version, font notice, diagnostics copy and the licence page.
PageBody {
    id: page
    objectName: "about-screen"
    property AppActions appActions

    PageHeading { title: "About"; subtitle: "Attended remote access for Windows, macOS and Linux." }

    AppCard {
        Layout.fillWidth: true
        spacing: 12
        AppLogo { size: 64 }
        AppText { text: "Corvana"; textStyle: "headlineMedium"; Layout.topMargin: 4 }
        AppText { objectName: "version-line"; text: About.versionLine; color: Theme.colors.onSurfaceVariant }
        AppText {
            text: "Inter is licensed under the SIL Open Font License. See bundled notices for dependency licenses."
            Layout.fillWidth: true
        }
        RowLayout {
            spacing: 12
            Layout.topMargin: 8
            AppButton {
                objectName: "copy-diagnostics"
                kind: "filled"
                text: "Copy diagnostics"
                iconName: "copy"
                onClicked: About.copyDiagnostics(function (notice) { page.appActions.toast(page, notice) })
            }
            AppButton {
                objectName: "open-licenses"
                kind: "outlined"
                text: "Open-source licenses"
                onClicked: licences.open()
            }
        }
    }

    LicencePage { id: licences; parent: Overlay.overlay }
}
