// Build-time tool: renders one of our SVG icon sources to an ICO or PNG file.
//   corvana-render-icon <source.svg> <output.ico|png> <size> [<colour>=<replacement> ...]
// Each replacement swaps a colour written in the source (the tray glyph's "#202124") for
// another, which is how the light and dark tray variants come from one drawing.
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char** argv) {
    // Offscreen: the build machine may have no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 4) {
        std::fprintf(stderr, "usage: corvana-render-icon <source.svg> <output> <size> [from=to ...]\n");
        return 2;
    }
    QFile source(args[1]);
    if (!source.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(args[1]));
        return 1;
    }
    QByteArray svg = source.readAll();
    for (int i = 4; i < args.size(); ++i) {
        const QStringList pair = args[i].split(QLatin1Char('='));
        if (pair.size() != 2) {
            std::fprintf(stderr, "bad replacement %s\n", qPrintable(args[i]));
            return 2;
        }
        svg.replace(pair[0].toUtf8(), pair[1].toUtf8());
    }
    bool ok = false;
    const int size = args[3].toInt(&ok);
    if (!ok || size <= 0 || size > 256) {
        std::fprintf(stderr, "bad size %s\n", qPrintable(args[3]));
        return 2;
    }
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "%s is not a valid SVG\n", qPrintable(args[1]));
        return 1;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter);
    painter.end();
    QImageWriter writer(args[2]);
    if (!writer.write(image.convertToFormat(QImage::Format_ARGB32))) {
        std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(args[2]), qPrintable(writer.errorString()));
        return 1;
    }
    return 0;
}
