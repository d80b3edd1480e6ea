import QtQuick
import QtQuick.Layouts
import Corvana

// The slot of a page whose screen is built separately (Recent, Address Book, Settings): its
// heading only, so the rail can already reach it.
PageBody {
    id: page
    property string title
    property string subtitle
    PageHeading { title: page.title; subtitle: page.subtitle }
}
