/*
 * Draws a level bar from a position and a maximum. The setters keep the raw values and schedule a
 * repaint; paintEvent then derives the fill height itself and takes the colour from Cor, which
 * depends on Nivel.
 */
#include "forecourt/BarraNivel.h"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

TBarraNivel::TBarraNivel(QWidget* parent)
    : QWidget(parent)
{
    setMinimumSize(24, 60);
}

void TBarraNivel::SetMax(int m)
{
    max_ = m;
    update();
}

void TBarraNivel::SetPosition(int p)
{
    pos_ = p;
    update();
}

int TBarraNivel::Nivel() const
{
    // Compared in whole units, so 100 of 500 is exactly the 20 % mark.
    const qint64 pos = std::max(pos_, 0);
    // Widened to 64 bits because the products with 100 below would overflow an int once the
    // position passes about 21 million.
    const qint64 max = max_;
    if (max <= 0 || pos >= max)
        return 3;
    if (pos * 100 < max * Level1Perc)
        return 0;
    if (pos * 100 < max * Level2Perc)
        return 1;
    return 2;
}

QColor TBarraNivel::Cor() const
{
    switch (Nivel()) {
    case 0:
        return Level0Color;
    case 1:
        return Level1Color;
    case 2:
        return Level2Color;
    default:
        return Level3Color;
    }
}

void TBarraNivel::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, Qt::white);
    // Only the fill is clamped to the frame. The printed figure is not, so 600 of 500 fills the
    // bar and reads 120%.
    const double frac = max_ > 0 ? std::clamp(double(pos_) / max_, 0.0, 1.0) : 0.0;
    const int h = int(r.height() * frac);
    const QRect cheio(r.left(), r.bottom() - h, r.width(), h);
    QLinearGradient g(cheio.topLeft(), cheio.topRight());
    g.setColorAt(0, Cor());
    g.setColorAt(1, Cor().lighter(160));
    p.fillRect(cheio, g);
    p.setPen(Qt::gray);
    p.drawRect(r);
    p.setPen(Qt::black);
    const int perc = max_ > 0 ? int(qint64(pos_) * 100 / max_) : 0;
    p.drawText(r, Qt::AlignCenter, QStringLiteral("%1%").arg(perc));
}
