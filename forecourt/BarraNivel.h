#pragma once
// A vertical level bar with a border: red below Level1Perc of its maximum,
// orange up to Level2Perc, yellow above that, lime green once full, each
// shaded towards a lighter tone. It writes the percentage inside itself.
#include <QColor>
#include <QWidget>

class TBarraNivel : public QWidget {
    Q_OBJECT
public:
    explicit TBarraNivel(QWidget* parent = nullptr);

    int Level1Perc = 20;
    int Level2Perc = 50;
    QColor Level0Color = Qt::red;
    QColor Level1Color = QColor(255, 170, 83);
    QColor Level2Color = Qt::yellow;
    QColor Level3Color = QColor(50, 205, 50); // lime green

    void SetMax(int m);
    void SetPosition(int p);
    int Max() const { return max_; }
    int Position() const { return pos_; }

    // 0 below Level1Perc, 1 below Level2Perc, 2 below full, 3 full (or over).
    int Nivel() const;
    QColor Cor() const;

    QSize sizeHint() const override { return {48, 160}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    int max_ = 100;
    int pos_ = 0;
};
