// Paints Dropwell's pictures: the built-in window pictures, the program icon and the skin
// "Corvale", each at 1x and 2x. Run by hand after a change to the drawings:
//   dropwell-paint <frontend folder>   (writes pictures/ and data/skins/Corvale/)
// The pictures follow the built-in layout: buttons, check-box frames and the list frame lie under
// the click zones that layout places.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

namespace {

// One colour set per look. The drawing helpers below take their colours from it, apart from a few
// fixed whites and the icon's page, lines and water. A second look therefore needs only a second
// Palette.
struct Palette {
    QColor titleTop, titleBottom, titleText;
    QColor bodyTop, bodyBottom;
    QColor panel, panelBorder, shadow;
    QColor buttonTop, buttonBottom, buttonBorder;
    QColor arrowTop, arrowBottom, arrowInk;
    QColor checkFill, checkBorder;
    QColor groove, grooveBorder;
    QColor accent;
    // When true, body() lays two translucent accent swells along the bottom edge of the window
    // background.
    bool waves;
};

// The values follow the member order of Palette. The shadow is fully transparent, so panel() skips
// its shadow rings, and waves is false.
const Palette kBuiltIn {
    QColor(52, 66, 82),
    QColor(38, 50, 64),
    QColor(232, 236, 240),
    QColor(236, 240, 244),
    QColor(214, 222, 231),
    QColor(255, 255, 255),
    QColor(150, 164, 180),
    QColor(0, 0, 0, 0),
    QColor(84, 128, 176),
    QColor(50, 92, 138),
    QColor(36, 70, 108),
    QColor(250, 252, 254),
    QColor(220, 228, 236),
    QColor(58, 84, 112),
    QColor(255, 255, 255),
    QColor(118, 134, 152),
    QColor(226, 232, 238),
    QColor(160, 172, 186),
    QColor(84, 128, 176),
    false,
};

// A shadow alpha of 50 turns on panel()'s three shadow rings, and waves adds the bottom swells.
// main() also paints every program icon with this palette.
const Palette kCorvale {
    QColor(20, 78, 96),
    QColor(10, 48, 62),
    QColor(236, 246, 248),
    QColor(250, 247, 240),
    QColor(233, 226, 212),
    QColor(255, 255, 253),
    QColor(176, 196, 196),
    QColor(16, 60, 72, 50),
    QColor(246, 132, 84),
    QColor(214, 82, 44),
    QColor(168, 60, 30),
    QColor(255, 255, 255),
    QColor(228, 238, 238),
    QColor(20, 90, 106),
    QColor(255, 255, 255),
    QColor(70, 128, 138),
    QColor(226, 232, 228),
    QColor(168, 188, 186),
    QColor(22, 110, 128),
    true,
};

// Hinting is turned off so glyph outlines are not snapped to a pixel grid that differs between the
// 1x and 2x images.
QFont uiFont(qreal points, bool bold = false)
{
    QFont f("DejaVu Sans");
    f.setPointSizeF(points);
    f.setBold(bold);
    f.setHintingPreference(QFont::PreferNoHinting);
    return f;
}

// One picture at a given scale: painting happens in the picture's own pixels.
void render(const QString& path, QSize size, int scale, const std::function<void(QPainter&)>& draw)
{
    // The image holds size*scale real pixels, but its device pixel ratio makes the callback draw
    // in logical units. For example, main at scale 2 is 842x622 pixels, while drawing still
    // addresses 421x311.
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    // The format starts with undefined content, so it is cleared first. Anything the callback
    // leaves unpainted, such as the info picture's rounded corners, stays see-through.
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(scale);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    draw(p);
    // The painter must be ended before the image is changed or saved, so all drawing has reached
    // it.
    p.end();
    image.setDevicePixelRatio(1);
    // A failed write is only reported. Painting goes on, and main() still returns 0.
    if (!image.save(path, "PNG"))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
}

void renderBoth(
    const QString& folder, const QString& name, QSize size, const std::function<void(QPainter&)>& draw)
{
    render(folder + "/" + name + ".png", size, 1, draw);
    render(folder + "/" + name + "@2x.png", size, 2, draw);
}

void titleStrip(QPainter& p, const Palette& c, int width, int height)
{
    QLinearGradient g(0, 0, 0, height);
    g.setColorAt(0, c.titleTop);
    g.setColorAt(1, c.titleBottom);
    p.fillRect(QRectF(0, 0, width, height), g);
    // The bottom line is drawn before the top one, so with a height of 1 the lighter top line is
    // the one that shows.
    p.fillRect(QRectF(0, height - 1, width, 1), c.titleBottom.darker(130));
    p.fillRect(QRectF(0, 0, width, 1), c.titleTop.lighter(135));
}

void body(QPainter& p, const Palette& c, QRectF r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, c.bodyTop);
    g.setColorAt(1, c.bodyBottom);
    p.fillRect(r, g);
    if (c.waves) {
        // Two soft swells along the bottom edge.
        for (int i = 0; i < 2; ++i) {
            QPainterPath wave;
            // The first swell starts 34 above the bottom and the second 22 above it. At the main
            // picture's height of 311 that is 277 and 289. The second swell is drawn over the
            // first with more alpha (34 against 22).
            const qreal base = r.bottom() - 34 + i * 12;
            wave.moveTo(r.left(), base);
            wave.cubicTo(r.left() + r.width() * 0.3, base - 22 + i * 8, r.left() + r.width() * 0.6, base + 18,
                r.right(), base - 8);
            wave.lineTo(r.right(), r.bottom());
            wave.lineTo(r.left(), r.bottom());
            wave.closeSubpath();
            QColor tint = c.accent;
            tint.setAlpha(i == 0 ? 22 : 34);
            p.fillPath(wave, tint);
        }
    }
}

void frameBorder(QPainter& p, const Palette& c, QRectF r)
{
    p.setPen(QPen(c.titleBottom, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1-wide pen on the outermost pixel row and column instead of
    // splitting it across two.
    p.drawRect(r.adjusted(0.5, 0.5, -0.5, -0.5));
}

void panel(QPainter& p, const Palette& c, QRectF r, qreal radius)
{
    if (c.shadow.alpha() > 0) {
        // The rings go from widest (i=3) to narrowest, and their translucent fills add up towards
        // the panel. With alpha 50 they get 50/4=12, 50/3=16 and 50/2=25. The offsets reach 1 less
        // at the top and i+1 below, for example (-2,-1,2,4) for i=3, so the shadow falls downward.
        for (int i = 3; i >= 1; --i) {
            QColor s = c.shadow;
            s.setAlpha(c.shadow.alpha() / (i + 1));
            p.setPen(Qt::NoPen);
            p.setBrush(s);
            p.drawRoundedRect(r.adjusted(-i + 1, -i + 2, i - 1, i + 1), radius + i, radius + i);
        }
    }
    // The panel fill covers the inner part of the shadow rings, so only their outer rims stay
    // visible.
    p.setPen(QPen(c.panelBorder, 1));
    p.setBrush(c.panel);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void closeGlyph(QPainter& p, const Palette& c, QRectF r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    // The halo reaches 2.5 beyond r, and the cross is inset 2.5. For an 11x11 r the cross spans
    // 6x6.
    p.drawEllipse(r.adjusted(-2.5, -2.5, 2.5, 2.5));
    p.setPen(QPen(c.titleText, 1.6, Qt::SolidLine, Qt::RoundCap));
    const QRectF x = r.adjusted(2.5, 2.5, -2.5, -2.5);
    p.drawLine(x.topLeft(), x.bottomRight());
    p.drawLine(x.topRight(), x.bottomLeft());
}

void helpGlyph(QPainter& p, const Palette& c, QRectF r)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 40));
    p.drawEllipse(r.adjusted(-2.5, -2.5, 2.5, 2.5));
    p.setPen(c.titleText);
    p.setFont(uiFont(7, true));
    // The "?" is centred in a box 2 larger on each side, which shares its centre with the halo.
    p.drawText(r.adjusted(-2, -2, 2, 2), Qt::AlignCenter, "?");
}

// A round arrow button; `up` points up, `twice` draws a double chevron (to the first or last).
void arrowButton(QPainter& p, const Palette& c, QRectF r, bool up, bool twice)
{
    const QRectF b = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(b.topLeft(), b.bottomLeft());
    g.setColorAt(0, c.arrowTop);
    g.setColorAt(1, c.arrowBottom);
    p.setPen(QPen(c.panelBorder, 1));
    p.setBrush(g);
    p.drawRoundedRect(b, 6, 6);
    p.setPen(QPen(c.arrowInk, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF m = b.center();
    const qreal w = 5, h = 3;
    // s is -1 for up. The tip sits h from the centre line in the pointing direction and the arm
    // ends h the other way, 5 to each side. With twice, dy of -3 and +3 makes the two chevrons
    // meet at the centre line.
    auto chevron = [&](qreal dy) {
        const qreal s = up ? -1 : 1;
        QPainterPath path;
        path.moveTo(m.x() - w, m.y() + dy - s * h);
        path.lineTo(m.x(), m.y() + dy + s * h);
        path.lineTo(m.x() + w, m.y() + dy - s * h);
        p.drawPath(path);
    };
    if (twice) {
        chevron(-3);
        chevron(3);
    } else {
        chevron(0);
    }
}

void checkFrame(QPainter& p, const Palette& c, QRectF r)
{
    p.setPen(QPen(c.checkBorder, 1));
    p.setBrush(c.checkFill);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 2.5, 2.5);
}

void convertButton(QPainter& p, const Palette& c, QRectF r)
{
    const QRectF b = r.adjusted(0.5, 0.5, -0.5, -0.5);
    QLinearGradient g(b.topLeft(), b.bottomLeft());
    g.setColorAt(0, c.buttonTop);
    g.setColorAt(1, c.buttonBottom);
    p.setPen(QPen(c.buttonBorder, 1));
    p.setBrush(g);
    p.drawRoundedRect(b, 6, 6);
    // The gloss fades from 90-alpha white at the top to clear at the vertical middle, over a rect
    // inset 1 and cut to the upper half. For a 26-high button that is about 11.5 of the 25-high
    // body.
    QLinearGradient gloss(b.topLeft(), QPointF(b.left(), b.center().y()));
    gloss.setColorAt(0, QColor(255, 255, 255, 90));
    gloss.setColorAt(1, QColor(255, 255, 255, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(gloss);
    p.drawRoundedRect(b.adjusted(1, 1, -1, -b.height() / 2), 5, 5);
}

void groove(QPainter& p, const Palette& c, QRectF r)
{
    p.setPen(QPen(c.grooveBorder, 1));
    p.setBrush(c.groove);
    // The frame is drawn 1.5 outside r, so r is the inner area that is left clear.
    p.drawRoundedRect(r.adjusted(-1.5, -1.5, 1.5, 1.5), 4, 4);
}

void comboWell(QPainter& p, const Palette& c, QRectF r)
{
    p.setPen(Qt::NoPen);
    QColor well = c.accent;
    well.setAlpha(24);
    p.setBrush(well);
    // A faint, borderless accent patch 3 larger than r on each side.
    p.drawRoundedRect(r.adjusted(-3, -3, 3, 3), 5, 5);
}

// The program's drop: a page with a folded corner and a drop falling into it.
void drawIcon(QPainter& p, QRectF r, const Palette& c)
{
    // The icon is designed on a 64-unit grid and scaled to r. At 16 px s is 0.25, at 256 it is 4.
    // restore() undoes the translate and scale, so later drawing uses the picture's own
    // coordinates again.
    const qreal s = r.width() / 64.0;
    p.save();
    p.translate(r.topLeft());
    p.scale(s, s);
    QLinearGradient tile(0, 0, 0, 64);
    tile.setColorAt(0, c.titleTop.lighter(125));
    tile.setColorAt(1, c.titleBottom);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 13, 13);
    // The page.
    QPainterPath page;
    // The cut corner from (39,12) to (49,22) matches the fold triangle drawn next.
    page.moveTo(17, 12);
    page.lineTo(39, 12);
    page.lineTo(49, 22);
    page.lineTo(49, 54);
    page.lineTo(17, 54);
    page.closeSubpath();
    p.setBrush(QColor(250, 250, 248));
    p.drawPath(page);
    QPainterPath fold;
    fold.moveTo(39, 12);
    fold.lineTo(39, 22);
    fold.lineTo(49, 22);
    fold.closeSubpath();
    p.setBrush(QColor(210, 214, 220));
    p.drawPath(fold);
    p.setPen(QPen(QColor(190, 196, 204), 2, Qt::SolidLine, Qt::RoundCap));
    // Three text lines at y 28, 34 and 40. The last one ends at 34 instead of 44.
    for (int y : {28, 34, 40})
        p.drawLine(QPointF(22, y), QPointF(y == 40 ? 34 : 44, y));
    // The PDF band.
    p.setPen(Qt::NoPen);
    p.setBrush(c.buttonBottom);
    p.drawRoundedRect(QRectF(21, 44, 24, 7), 2, 2);
    // The drop.
    QPainterPath drop;
    // The tip is at the top (33,2), and the round body spans 22 to 44 across and reaches down to
    // 32, over the upper part of the page.
    drop.moveTo(33, 2);
    drop.cubicTo(37, 10, 44, 15, 44, 22);
    drop.cubicTo(44, 28, 39, 32, 33, 32);
    drop.cubicTo(27, 32, 22, 28, 22, 22);
    drop.cubicTo(22, 15, 29, 10, 33, 2);
    QLinearGradient water(22, 2, 44, 32);
    water.setColorAt(0, QColor(130, 214, 236));
    water.setColorAt(1, QColor(24, 132, 178));
    p.setBrush(water);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.5));
    p.drawPath(drop);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 255, 170));
    p.drawEllipse(QRectF(27, 18, 4, 6));
    p.restore();
}

void mainPicture(QPainter& p, const Palette& c, bool titleInPicture)
{
    // W and H must match the size main() passes to renderBoth, {421, 311}, because body and
    // frameBorder fill exactly this rect.
    const int W = 421, H = 311;
    body(p, c, QRectF(0, 0, W, H));
    titleStrip(p, c, W, 24);
    // Only the built-in picture carries the icon and name. main() passes false for the skin, whose
    // title strip stays empty.
    if (titleInPicture) {
        drawIcon(p, QRectF(7, 4, 16, 16), c);
        p.setPen(c.titleText);
        p.setFont(uiFont(8.25, true));
        p.drawText(QRectF(30, 4, 200, 16), Qt::AlignLeft | Qt::AlignVCenter, "Dropwell");
    }
    helpGlyph(p, c, QRectF(383, 6, 11, 11));
    closeGlyph(p, c, QRectF(402, 6, 11, 11));
    // The list frame under the list zone (46, 38, 328 x 144).
    panel(p, c, QRectF(42, 34, 336, 152), 8);
    // The move buttons: Previous and Next on the left, First and Last on the right.
    arrowButton(p, c, QRectF(21, 65, 25, 24), true, false);
    arrowButton(p, c, QRectF(22, 118, 24, 24), false, false);
    // The right-hand pair passes twice=true for double chevrons, and the left pair draws single
    // ones.
    arrowButton(p, c, QRectF(379, 65, 24, 24), true, true);
    arrowButton(p, c, QRectF(378, 118, 24, 24), false, true);
    // A separator between the list and the options.
    p.setPen(QPen(QColor(c.panelBorder.red(), c.panelBorder.green(), c.panelBorder.blue(), 120), 1));
    p.drawLine(QPointF(33, 193.5), QPointF(388, 193.5));
    // Check-box frames under the three boxes.
    for (int y : {200, 220, 239})
        checkFrame(p, c, QRectF(39, y, 13, 13));
    comboWell(p, c, QRectF(38, 257, 100, 21));
    convertButton(p, c, QRectF(286, 252, 106, 26));
    groove(p, c, QRectF(33, 290, 352, 10));
    // Drawn last, so the border lies over the body and the title strip.
    frameBorder(p, c, QRectF(0, 0, W, H));
}

void infoPicture(QPainter& p, const Palette& c)
{
    // This picture has no body or title strip. Its rounded rect is inset 1 with a 1.5 pen, and the
    // corners outside it stay transparent.
    const QRectF r(0, 0, 321, 65);
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, c.panel);
    g.setColorAt(1, c.bodyBottom);
    p.setPen(QPen(c.accent, 1.5));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(1, 1, -1, -1), 10, 10);
    // Three dots of a busy mark, left of the text.
    for (int i = 0; i < 3; ++i) {
        QColor dot = c.accent;
        // The alpha rises 90, 160, 230 from left to right.
        dot.setAlpha(90 + i * 70);
        p.setPen(Qt::NoPen);
        p.setBrush(dot);
        p.drawEllipse(QPointF(14 + i * 7, 32.5), 2.6, 2.6);
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(c.accent.lighter(150), 1));
    p.drawLine(QPointF(40, 48.5), QPointF(281, 48.5));
}

void aboutPicture(QPainter& p, const Palette& c)
{
    const int W = 421, H = 200;
    body(p, c, QRectF(0, 0, W, H));
    titleStrip(p, c, W, 24);
    closeGlyph(p, c, QRectF(401, 7, 11, 11));
    // The product's mark on the left.
    drawIcon(p, QRectF(72, 36, 80, 80), c);
    // The partner's logo area under its click zone (24, 128, 177 x 49).
    panel(p, c, QRectF(24, 128, 177, 49), 8);
    p.setPen(c.accent);
    p.setFont(uiFont(10, true));
    p.drawText(QRectF(24, 128, 177, 30), Qt::AlignCenter, "Partner");
    p.setPen(c.panelBorder.darker(140));
    p.setFont(uiFont(7));
    p.drawText(QRectF(24, 152, 177, 18), Qt::AlignCenter, "partner.varnholt.example");
    // A rule under the product name.
    p.setPen(QPen(c.accent, 1));
    p.drawLine(QPointF(208, 67.5), QPointF(400, 67.5));
    frameBorder(p, c, QRectF(0, 0, W, H));
}

} // namespace

int main(int argc, char** argv)
{
    // This must be set before the QGuiApplication is built, because the platform plugin is chosen
    // there. It lets the tool paint without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: dropwell-paint <frontend folder>\n");
        // The usage error exits with 2, after the application object already exists.
        return 2;
    }
    const QString root = QString::fromLocal8Bit(argv[1]);
    const QString builtIn = root + "/pictures";
    const QString corvale = root + "/data/skins/Corvale";
    // mkpath also creates missing parents. Its result is not checked, so a failure shows up only
    // as the save errors from render().
    QDir().mkpath(builtIn);
    QDir().mkpath(corvale);

    // Each size passed here must equal the W and H the picture function fills.
    renderBoth(builtIn, "main", {421, 311}, [](QPainter& p) { mainPicture(p, kBuiltIn, true); });
    renderBoth(builtIn, "info", {321, 65}, [](QPainter& p) { infoPicture(p, kBuiltIn); });
    renderBoth(builtIn, "about", {421, 200}, [](QPainter& p) { aboutPicture(p, kBuiltIn); });
    // The icons are written at scale 1 only, one file per size, and use the skin's palette even
    // though they go into the built-in folder.
    for (int size : {16, 32, 48, 64, 128, 256})
        render(builtIn + QString("/dropwell-%1.png").arg(size), {size, size}, 1,
            [size](QPainter& p) { drawIcon(p, QRectF(0, 0, size, size), kCorvale); });

    // false leaves the skin's title strip without icon and name.
    renderBoth(corvale, "main", {421, 311}, [](QPainter& p) { mainPicture(p, kCorvale, false); });
    renderBoth(corvale, "info", {321, 65}, [](QPainter& p) { infoPicture(p, kCorvale); });
    renderBoth(corvale, "about", {421, 200}, [](QPainter& p) { aboutPicture(p, kCorvale); });
    // Returns 0 even when render() has reported write failures.
    return 0;
}
