// Tank gauges read from TANQUES: litres cut to whole numbers, the first
// eight tanks of the company in number order, and the level colours.
#include "PostoFixture.h"

#include "forecourt/AcoesPosto.h"
#include "forecourt/BarraNivel.h"
#include "forecourt/uFormTanques.h"

#include <QLabel>

// Fills the tank table, loads the tank form over it and checks what its gauges show; the last test
// drives the level bar alone, with no table. A gauge is a caption, a reading and a bar under one
// index, shown or hidden together. Rows have to be inserted before the form loads, because the
// expectations are about what that load finds.
class Tanques : public PostoFixture {
protected:
    void tanque(const QString& nr, double volume, double estoque, int empresa = 1)
    {
        exec(QStringLiteral("insert into TANQUES (NRTANQUE, DESC_RES, VOLUME, QTD_ESTOQUE, ID_CONTRIBUINTE) values (:n, :d, :v, :e, :c)"),
             {{"n", nr}, {"d", QStringLiteral("TQ ") + nr}, {"v", volume}, {"e", estoque}, {"c", empresa}});
    }
    // Uses isHidden because the form may never have been shown: isVisible would then be false even
    // for gauges that are switched on.
    static int visiveis(const TFormTanques& f)
    {
        int n = 0;
        for (int i = 0; i < TFormTanques::kGauges; ++i) {
            const bool v = !f.LabelTanque[i]->isHidden();
            EXPECT_EQ(!f.Leitura[i]->isHidden(), v);
            EXPECT_EQ(!f.Estoque[i]->isHidden(), v);
            n += v;
        }
        return n;
    }
};

TEST_F(Tanques, GaugesFromTheCompanysTanks)
{
    {
        TFormTanques f(d->Pecas());
        f.Carregar();
        EXPECT_EQ(visiveis(f), 0); // no tanks: an empty screen
    }
    // 249.9 must read 249, so litres are cut and not rounded to 250.
    tanque(QStringLiteral("02"), 500, 249.9);
    tanque(QStringLiteral("01"), 15000.8, 16000.4); // over capacity: its true litres
    // Repeats number 01, so a load that ignored the company would give three gauges instead of
    // two.
    tanque(QStringLiteral("01"), 9000, 10, 2);       // another company's
    TFormTanques f(d->Pecas());
    f.Carregar();
    EXPECT_EQ(visiveis(f), 2);
    EXPECT_EQ(f.LabelTanque[0]->text(), QStringLiteral("TQ.01\r\nTQ 01"));
    EXPECT_EQ(f.Leitura[0]->text(), QStringLiteral("LT: 16000"));
    EXPECT_EQ(f.Estoque[0]->Max(), 15000);
    EXPECT_EQ(f.Estoque[0]->Position(), 16000);
    EXPECT_EQ(f.LabelTanque[1]->text(), QStringLiteral("TQ.02\r\nTQ 02"));
    EXPECT_EQ(f.Leitura[1]->text(), QStringLiteral("LT: 249"));
    EXPECT_EQ(f.Estoque[1]->Max(), 500);
    EXPECT_EQ(f.Estoque[1]->Position(), 249);
}

TEST_F(Tanques, NineTanksShowTheFirstEightInNumberOrder)
{
    // Goes in from 9 down to 1, so insertion order cannot pass for number order. Tank i holds i *
    // 100 litres: gauge 0 must read 100 and gauge 7 must read 800.
    for (int i = 9; i >= 1; --i)
        tanque(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')), 1000, i * 100);
    op.modals = {[](QDialog* dlg) {
        auto* f = qobject_cast<TFormTanques*>(dlg);
        EXPECT_NE(f, nullptr);
        if (!f)
            return int(QDialog::Rejected);
        EXPECT_EQ(visiveis(*f), 8);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(f->Leitura[i]->text(), QStringLiteral("LT: %1").arg((i + 1) * 100));
        EXPECT_TRUE(f->LabelTanque[7]->text().startsWith(QStringLiteral("TQ.08")));
        return int(QDialog::Accepted);
    }};
    kv::posto::AbrirTanques(nullptr, servicosPosto());
    // The checks in the handler run only if the dialog opens, so this line is what proves that
    // they ran.
    EXPECT_EQ(op.modalNames, std::vector<QString>{QStringLiteral("FormTanques")});
}

TEST(BarraNivel, ColourBandsAtTwentyAndFiftyPercent)
{
    // With a maximum of 500, position 99 is 19.8% and stays at level 0, 100 is exactly 20% and
    // gives 1, 250 gives 2, and 500 or more gives 3. A maximum of zero counts as full, and a
    // negative position as level 0.
    struct Caso {
        int max, pos, nivel;
    } casos[] = {
        {500, 0, 0}, {500, 99, 0}, {500, 100, 1}, {500, 249, 1}, {500, 250, 2},
        {500, 499, 2}, {500, 500, 3}, {500, 600, 3}, {0, 0, 3}, {500, -5, 0},
    };
    TBarraNivel b;
    const QColor cores[] = {b.Level0Color, b.Level1Color, b.Level2Color, b.Level3Color};
    EXPECT_EQ(b.Level1Color, QColor(255, 170, 83));
    for (const Caso& c : casos) {
        b.SetMax(c.max);
        b.SetPosition(c.pos);
        EXPECT_EQ(b.Nivel(), c.nivel) << c.pos << " de " << c.max;
        EXPECT_EQ(b.Cor(), cores[c.nivel]);
    }
}
