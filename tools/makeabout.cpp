// Draws the about box's pictures: the maker's logo, the ghost and the ghost's
// head with glowing eyes, which lies over the ghost at (37, 17).
// Run as: makeabout <assets folder>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <cstdio>

namespace {

// Reports a failed write on stderr with its path and returns false, so the chain in main stops at
// the first image that cannot be saved.
bool save(const QImage& image, const QString& path)
{
    if (image.save(path))
        return true;
    std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
    return false;
}

// Each picture starts from a premultiplied ARGB canvas cleared to transparent, so anything left
// unpainted stays see-through in the PNG.
QImage blank(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

QImage makerLogo()
{
    QImage img = blank(1000, 300);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);

    // Emblem: a ring with a bold zigzag through it.
    const QRectF ring(30, 30, 240, 240);
    // The glow's radius of 130 runs past the ring's radius of 120, so the ring's edge sits at
    // about 0.92 of the gradient, between the purple stop and the transparent rim.
    QRadialGradient glow(ring.center(), 130);
    glow.setColorAt(0.0, QColor(255, 210, 90, 230));
    glow.setColorAt(0.7, QColor(170, 40, 170, 220));
    glow.setColorAt(1.0, QColor(60, 0, 90, 0));
    p.setBrush(glow);
    p.setPen(QPen(QColor(250, 240, 255), 10));
    p.drawEllipse(ring);
    QPainterPath zig;
    zig.moveTo(85, 95);
    zig.lineTo(215, 95);
    zig.lineTo(110, 210);
    zig.lineTo(215, 210);
    p.setBrush(Qt::NoBrush);
    // The zigzag is stroked twice on the same path, 26 px dark and then 12 px light, which leaves
    // a dark edge of (26 - 12) / 2 = 7 px on each side.
    p.setPen(QPen(QColor(30, 0, 50), 26, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(zig);
    p.setPen(QPen(QColor(255, 250, 235), 12, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(zig);

    // Word mark with a purple-to-gold fill and a dark outline.
    QFont big(QStringLiteral("DejaVu Sans"));
    big.setPixelSize(130);
    big.setBold(true);
    big.setItalic(true);
    QPainterPath word;
    word.addText(300, 190, big, QStringLiteral("ZEMBROOK"));
    const QRectF box = word.boundingRect();
    // Squeezes the word only horizontally, and only when it is wider than 680 px, about the line x
    // = 300 so that point stays put: a word 850 px wide gets a scale of 0.8.
    const qreal scale = qMin(1.0, 680 / box.width());
    QTransform fit;
    fit.translate(300, 0);
    fit.scale(scale, 1.0);
    fit.translate(-300, 0);
    word = fit.map(word);
    // The gradient is vertical in image coordinates, gold at y = 90 to purple at y = 200, and pads
    // its end colours beyond that span.
    QLinearGradient fill(0, 90, 0, 200);
    fill.setColorAt(0.0, QColor(255, 230, 120));
    fill.setColorAt(0.5, QColor(240, 120, 60));
    fill.setColorAt(1.0, QColor(150, 30, 170));
    // Outlining before filling lets the fill cover the inner half of the 8 px pen, so only 4 px of
    // outline shows outside the letters.
    p.setPen(QPen(QColor(20, 0, 40), 8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(word);
    p.fillPath(word, fill);

    QFont small(QStringLiteral("DejaVu Sans"));
    small.setPixelSize(44);
    small.setLetterSpacing(QFont::AbsoluteSpacing, 14);
    p.setFont(small);
    p.setPen(QColor(200, 190, 255));
    p.drawText(QRectF(300, 205, 680, 60), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("software works"));
    return img;
}

// The ghost in its own coordinates (245 x 270); the overlay draws the same
// figure with glowing eyes so that it matches pixel for pixel elsewhere.
void drawGhost(QPainter& p, bool glowingEyes)
{
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath body;
    body.moveTo(52, 240);
    body.lineTo(52, 95);
    body.arcTo(QRectF(52, 22, 140, 140), 180, -180);
    body.lineTo(192, 240);
    // Wavy hem.
    const qreal hem[][2] = {{178, 262}, {164, 236}, {150, 262}, {136, 236}, {122, 262},
                            {108, 236}, {94, 262},  {80, 236},  {66, 262},  {52, 240}};
    QPointF from(192, 240);
    for (const auto& point : hem) {
        const QPointF to(point[0], point[1]);
        // Each hem curve bends 6 px past its end point in the direction of travel: from (192, 240)
        // down to (178, 262) the control point is (185, 268), and on the way back up to 236 it
        // lies 6 px above.
        body.quadTo(QPointF((from.x() + to.x()) / 2, to.y() > from.y() ? to.y() + 6 : to.y() - 6), to);
        from = to;
    }
    body.closeSubpath();

    // Arms raised beside the head.
    QPainterPath arms;
    arms.moveTo(64, 124);
    arms.lineTo(50, 80);
    arms.moveTo(180, 124);
    arms.lineTo(194, 80);
    QPainterPathStroker stroker;
    stroker.setWidth(24);
    stroker.setCapStyle(Qt::RoundCap);
    // Joining the body and the stroked arms into one simplified outline makes the 4 px pen trace
    // only the outer edge, with no seam where the arms meet the body.
    const QPainterPath figure = body.united(stroker.createStroke(arms)).simplified();

    // Opaque, so that the overlay does not brighten where it covers the ghost.
    QLinearGradient sheet(0, 20, 0, 262);
    sheet.setColorAt(0.0, QColor(250, 250, 255));
    sheet.setColorAt(0.6, QColor(214, 220, 246));
    sheet.setColorAt(1.0, QColor(160, 170, 220));
    p.setPen(QPen(QColor(70, 60, 120), 4));
    p.setBrush(sheet);
    p.drawPath(figure);

    // Mouth.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 20, 60));
    p.drawEllipse(QRectF(106, 122, 32, 22));

    // Eyes.
    const QRectF eyes[2] = {QRectF(86, 70, 28, 38), QRectF(130, 70, 28, 38)};
    for (const QRectF& eye : eyes) {
        if (glowingEyes) {
            QRadialGradient halo(eye.center(), 30);
            halo.setColorAt(0.0, QColor(255, 240, 200, 255));
            halo.setColorAt(0.25, QColor(255, 60, 30, 255));
            halo.setColorAt(0.6, QColor(220, 0, 0, 160));
            halo.setColorAt(1.0, QColor(200, 0, 0, 0));
            p.setBrush(halo);
            // The halo fills the eye's box grown 14 px on every side, 56 by 66 px, with a gradient
            // from a pale centre to transparent red at 30 px.
            p.drawEllipse(eye.adjusted(-14, -14, 14, 14));
        } else {
            p.setBrush(QColor(30, 20, 50));
            p.drawEllipse(eye);
            p.setBrush(QColor(255, 255, 255, 220));
            p.drawEllipse(QRectF(eye.x() + 6, eye.y() + 7, 8, 9));
        }
    }
}

QImage ghost()
{
    QImage img = blank(245, 270);
    QPainter p(&img);
    drawGhost(p, false);
    return img;
}

QImage flonkit()
{
    QImage img = blank(184, 109);
    QPainter p(&img);
    // Shifting by (-37, -17) makes the image cover the ghost from (37, 17) to (221, 126), which
    // holds both grown eye halos at x 72 to 172, y 56 to 122.
    p.translate(-37, -17);
    drawGhost(p, true);
    return img;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: makeabout <assets folder>\n");
        return 2;
    }
    // The offscreen platform is chosen before the application object is built, so fonts and
    // painting work without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // After a failed save the tool exits with 1; 2 is kept for a wrong argument count.
    const bool ok = save(makerLogo(), folder + "/about_maker.png") && save(ghost(), folder + "/about_ghost.png")
        && save(flonkit(), folder + "/about_flonkit.png");
    return ok ? 0 : 1;
}
