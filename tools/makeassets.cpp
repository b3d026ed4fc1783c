// Draws the main window's pictures: the skin, the ten buttons, the maker's
// logo and the window icon. Run as: makeassets <assets folder>
#include <QApplication>
#include <QDir>
#include <QFontMetricsF>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <cstdio>

namespace {

// Target folder for save; main sets it before any image is drawn, to the first argument or
// "assets".
QString folder;

// A failed write is only reported on stderr; the remaining images are still drawn and the exit
// code stays 0.
void save(const QImage& image, const char* name)
{
    const QString path = folder + "/" + name;
    if (!image.save(path))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

// Backs one area of the skin with a rounded box of radius 8 and a thin translucent blue rim; the
// fill's alpha decides how much of the skin shows through.
void panel(QPainter& p, QRectF r, QColor fill)
{
    QPainterPath path;
    path.addRoundedRect(r, 8, 8);
    p.fillPath(path, fill);
    p.setPen(QPen(QColor(120, 170, 230, 140), 1.5));
    p.drawPath(path);
}

QImage skin()
{
    // Filled opaque near-black first, so the corners cut off by the body's 26 px rounding stay
    // dark rather than transparent.
    QImage img(400, 500, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(6, 8, 16));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.addRoundedRect(QRectF(2, 2, 396, 496), 26, 26);
    QLinearGradient g(0, 0, 0, 500);
    g.setColorAt(0, QColor(32, 46, 78));
    g.setColorAt(0.5, QColor(16, 22, 40));
    g.setColorAt(1, QColor(28, 38, 66));
    p.fillPath(body, g);
    p.setPen(QPen(QColor(90, 140, 210), 3));
    p.drawPath(body);
    // Fine diagonal grain.
    p.setClipPath(body);
    p.setPen(QPen(QColor(255, 255, 255, 10), 1));
    // Each line runs 500 px across and 500 px down, at 45 degrees; starting at x = -500 lets the
    // first lines reach the body's lower left, and the clip above keeps them inside the rounded
    // body.
    for (int i = -500; i < 400; i += 6)
        p.drawLine(i, 0, i + 500, 500);
    p.setClipping(false);
    // The panels go from top to bottom in the order their trailing notes name; only the playlist's
    // panel is fully opaque.
    panel(p, QRectF(20, 36, 357, 47), QColor(8, 12, 24, 200)); // position bar
    panel(p, QRectF(20, 84, 357, 28), QColor(8, 12, 24, 160)); // time labels
    panel(p, QRectF(20, 122, 357, 33), QColor(40, 60, 100, 120)); // upper buttons
    panel(p, QRectF(24, 158, 120, 32), QColor(8, 12, 24, 160)); // volume
    panel(p, QRectF(20, 192, 357, 28), QColor(8, 12, 24, 160)); // album line
    panel(p, QRectF(20, 223, 357, 33), QColor(40, 60, 100, 120)); // lower buttons
    panel(p, QRectF(20, 268, 357, 158), QColor(0, 0, 0, 255)); // playlist
    QFont f("DejaVu Sans", 9, QFont::Bold);
    p.setFont(f);
    p.setPen(QColor(150, 190, 240));
    p.drawText(QRectF(150, 164, 220, 24), Qt::AlignLeft | Qt::AlignVCenter, "VOLUME");
    QFont title("DejaVu Serif", 16, QFont::Bold, true);
    p.setFont(title);
    p.setPen(QColor(200, 220, 255));
    p.drawText(QRectF(24, 440, 190, 40), Qt::AlignLeft | Qt::AlignVCenter, "Quelmoor");
    p.setFont(QFont("DejaVu Sans", 7));
    p.setPen(QColor(140, 170, 220));
    p.drawText(QRectF(26, 8, 348, 22), Qt::AlignCenter, "media player");
    return img;
}

// Draws a white symbol about 10 px wide at the left edge of r, centred on its middle height; a
// kind matching none of the names draws nothing, and juke/open, jukeurl/openurl and delete/quit
// share a symbol.
void glyph(QPainter& p, const char* kind, QRectF r)
{
    const QString k = kind;
    p.setBrush(QColor(255, 255, 255));
    p.setPen(Qt::NoPen);
    const qreal cy = r.center().y();
    const qreal x = r.left();
    if (k == "play") {
        p.drawPolygon(QPolygonF({QPointF(x, cy - 5), QPointF(x + 8, cy), QPointF(x, cy + 5)}));
    } else if (k == "pause") {
        p.drawRect(QRectF(x, cy - 5, 3, 10));
        p.drawRect(QRectF(x + 5, cy - 5, 3, 10));
    } else if (k == "skip") {
        p.drawPolygon(QPolygonF({QPointF(x, cy - 5), QPointF(x + 6, cy), QPointF(x, cy + 5)}));
        p.drawRect(QRectF(x + 6, cy - 5, 2, 10));
    } else if (k == "juke" || k == "open") {
        p.drawRect(QRectF(x, cy - 3, 9, 7));
        p.drawRect(QRectF(x, cy - 5, 4, 2));
    } else if (k == "jukeurl" || k == "openurl") {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 1.2));
        p.drawEllipse(QRectF(x, cy - 5, 10, 10));
        p.drawLine(QPointF(x, cy), QPointF(x + 10, cy));
        p.drawEllipse(QRectF(x + 3, cy - 5, 4, 10));
    } else if (k == "delete" || k == "quit") {
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(x + 1, cy - 4), QPointF(x + 8, cy + 4));
        p.drawLine(QPointF(x + 8, cy - 4), QPointF(x + 1, cy + 4));
    } else if (k == "options") {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(Qt::white, 2));
        p.drawEllipse(QRectF(x + 1, cy - 4, 8, 8));
    }
}

QImage button(const char* kind, const char* text, QColor base)
{
    QImage img(69, 17, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The half-pixel inset puts the 1 px outline over x 0 to 69 and y 0 to 17, exactly the image's
    // size, so no edge is clipped.
    path.addRoundedRect(QRectF(0.5, 0.5, 68, 16), 7, 7);
    QLinearGradient g(0, 0, 0, 17);
    // The top is the base colour lightened to 150 % and the bottom darkened by a factor of 1.4,
    // with the rim lighter still at 180 %.
    g.setColorAt(0, base.lighter(150));
    g.setColorAt(1, base.darker(140));
    p.fillPath(path, g);
    p.setPen(QPen(base.lighter(180), 1));
    p.drawPath(path);
    // The symbol takes x 6 to 16 and the label is centred in x 18 to 66, so the two do not
    // overlap.
    glyph(p, kind, QRectF(6, 0, 10, 17));
    p.setPen(Qt::white);
    p.setFont(QFont("DejaVu Sans", 6, QFont::Bold));
    p.drawText(QRectF(18, 0, 48, 17), Qt::AlignCenter, text);
    return img;
}

QImage logo()
{
    QImage img(150, 45, QImage::Format_ARGB32_Premultiplied);
    img.fill(QColor(10, 14, 28));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's radius of 20 exceeds the disc's 16, so the disc's edge sits at 0.8 of the way
    // from gold to orange.
    QRadialGradient glow(22, 22, 20);
    glow.setColorAt(0, QColor(255, 200, 80));
    glow.setColorAt(1, QColor(200, 80, 20));
    p.setBrush(glow);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(22, 22), 16, 16);
    // The letter is drawn in the background colour, so the Z looks cut out of the disc.
    p.setPen(QColor(10, 14, 28));
    p.setFont(QFont("DejaVu Serif", 18, QFont::Bold));
    p.drawText(QRectF(6, 4, 32, 36), Qt::AlignCenter, "Z");
    p.setPen(QColor(230, 236, 255));
    // The name is drawn at the largest size whose ink fits the room right of the disc.
    const QRectF room(42, 2, 104, 28);
    QFont name("DejaVu Sans", 13, QFont::Bold);
    // Starting from 13 points, the size drops by 0.25 until the word's ink is at most 102 px wide;
    // a width of 110 at 13 points leads to 12.75 and another check.
    while (QFontMetricsF(name).tightBoundingRect("ZEMBROOK").width() > room.width() - 2)
        name.setPointSizeF(name.pointSizeF() - 0.25);
    p.setFont(name);
    p.drawText(room, Qt::AlignLeft | Qt::AlignVCenter, "ZEMBROOK");
    p.setPen(QColor(140, 170, 220));
    p.setFont(QFont("DejaVu Sans", 6));
    p.drawText(QRectF(42, 26, 106, 14), Qt::AlignLeft | Qt::AlignVCenter, "sound & vision");
    return img;
}

QImage icon()
{
    QImage img(64, 64, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(0, 0, 64, 64);
    g.setColorAt(0, QColor(70, 120, 210));
    g.setColorAt(1, QColor(20, 30, 70));
    p.setBrush(g);
    p.setPen(QPen(QColor(160, 200, 255), 2));
    // The ring is inset 3 px so its 2 px pen stays inside the 64 px image.
    p.drawEllipse(QRectF(3, 3, 58, 58));
    p.setBrush(Qt::white);
    p.setPen(Qt::NoPen);
    // The triangle's centroid is ((24 + 48 + 24) / 3, 32) = (32, 32), the middle of the icon.
    p.drawPolygon(QPolygonF({QPointF(24, 16), QPointF(48, 32), QPointF(24, 48)}));
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    // The offscreen platform must be set before the application is built, so the tool runs without
    // a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("assets");
    QDir().mkpath(folder);
    save(skin(), "skin.png");
    save(logo(), "logo.png");
    save(icon(), "icon.png");
    const QColor green(40, 140, 80), blue(40, 90, 170), red(170, 50, 50);
    save(button("play", "PLAY", green), "play.png");
    save(button("pause", "PAUSE", green), "pause.png");
    save(button("skip", "SKIP", green), "skip.png");
    save(button("juke", "FOLDER", blue), "juke.png");
    save(button("jukeurl", "PAGE", blue), "jukeurl.png");
    save(button("open", "OPEN", blue), "open.png");
    save(button("openurl", "LINK", blue), "openurl.png");
    save(button("delete", "DELETE", red), "delete.png");
    save(button("options", "SETUP", blue), "options.png");
    save(button("quit", "QUIT", red), "quit.png");
    return 0;
}
