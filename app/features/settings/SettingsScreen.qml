import QtQuick
import QtQuick.Layouts
import Corvana

// Settings: appearance, start minimised and launch at login; the fixed security rules and the
// history retention; the host capabilities card; clearing local data; the UI log level and the
// diagnostics copy.
PageBody {
    id: page
    objectName: "settings-screen"
    property AppActions appActions
    readonly property var vm: Records.settings(page)

    PageHeading { title: "Settings"; subtitle: "Personalize this device and its local preferences." }

    AppText {
        objectName: "preferences-error"
        visible: text.length > 0
        text: page.vm.preferencesError
        color: Theme.colors.error
        Layout.fillWidth: true
        Layout.bottomMargin: 16
    }

    SettingsSection {
        objectName: "settings-general"
        title: "General"
        ChoiceDropDown {
            objectName: "appearance"
            label: "Appearance"
            options: page.vm.themeOptions
            value: page.vm.theme
            onChosen: function (value) { page.vm.selectTheme(value) }
        }
        SettingsSwitch {
            objectName: "start-minimized"
            title: "Start minimized to tray"
            detail: "Keep the window hidden at launch when the tray is available."
            checked: page.vm.startMinimized
            onToggled: function (on) { page.vm.changeStartMinimized(on) }
        }
        SettingsSwitch {
            objectName: "launch-at-login"
            title: "Launch at login"
            detail: page.vm.launchAtLoginDetail
            checked: page.vm.launchAtLogin
            control.enabled: page.vm.launchAtLoginEnabled
            onToggled: function (on) { page.vm.changeLaunchAtLogin(on) }
        }
    }

    SettingsSection {
        objectName: "settings-security"
        title: "Security"
        InfoItem {
            icon: "lock"
            title: "Require host consent"
            detail: "Always on. Every request requires the host’s explicit Accept."
        }
        InfoItem {
            icon: "timer"
            title: "Password lockout"
            detail: "5 failures → 5 minute lockout. This security policy cannot be weakened here."
        }
        ChoiceDropDown {
            objectName: "retention"
            label: "Keep history for"
            options: page.vm.retentionOptions
            value: page.vm.retention
            onChosen: function (value) { page.vm.selectRetention(value) }
        }
    }

    HostCapabilitiesCard {}

    SettingsSection {
        objectName: "settings-privacy"
        title: "Privacy"
        RowLayout {
            spacing: 12
            AppButton {
                objectName: "settings-clear-history"
                kind: "outlined"
                iconName: "sweep"
                text: "Clear history"
                onClicked: page.appActions.confirmAction(page, "Clear history",
                    "Remove all local connection history for every server? Saved devices will remain.",
                    "Clear history", function (confirmed) { if (confirmed) page.vm.clearHistory() })
            }
            AppButton {
                objectName: "settings-clear-address-book"
                kind: "outlined"
                iconName: "person_remove"
                text: "Clear Address Book"
                onClicked: page.appActions.confirmAction(page, "Clear Address Book",
                    "Remove every saved device for all servers? Connection history will remain.",
                    "Clear Address Book", function (confirmed) { if (confirmed) page.vm.clearAddressBook() })
            }
        }
    }

    SettingsSection {
        objectName: "settings-advanced"
        title: "Advanced"
        ChoiceDropDown {
            objectName: "log-level"
            label: "UI log level"
            options: page.vm.logLevelOptions
            value: page.vm.logLevel
            onChosen: function (value) { page.vm.selectLogLevel(value) }
        }
        AppText {
            text: "Controls local UI diagnostics only. Screen content, credentials and input are never logged."
            textStyle: "bodySmall"
            color: Theme.colors.onSurfaceVariant
            Layout.fillWidth: true
        }
        AppButton {
            objectName: "settings-copy-diagnostics"
            kind: "outlined"
            iconName: "copy"
            text: "Copy diagnostics"
            onClicked: page.vm.copyDiagnostics()
        }
    }

    Connections {
        target: page.vm
        function onNotice(text) { page.appActions.toast(page, text) }
    }
}
