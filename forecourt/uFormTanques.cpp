/*
 * Builds a fixed grid of kGauges columns (caption, level bar, litres) and later fills it from the
 * tank rows of one company. The constructor creates the gauge widgets hidden; Carregar decides how
 * many columns appear and writes their values, so until it runs the window shows just its title
 * bar. pecas_ is a copy of the station's pieces, and Carregar dereferences its posto and loja,
 * which must be set by then.
 */
#include "forecourt/uFormTanques.h"

#include "core/PostoDados.h"
#include "forecourt/BarraNivel.h"
#include "forecourt/CadastroPosto.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlRecord>
#include <QVBoxLayout>
#include <cmath>

TFormTanques::TFormTanques(const TPecasEstacao& pecas, QWidget* parent)
    : TFormPadrao(parent)
    , pecas_(pecas)
{
    setObjectName(QStringLiteral("FormTanques"));
    setWindowTitle(QStringLiteral("Leitura de Tanques"));
    resize(820, 420);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addWidget(CriarBarraTitulo(LabelTitulo, btnFecharTela, width()));
    LabelTitulo->setText(windowTitle());

    auto* grade = new QGridLayout;
    for (int i = 0; i < kGauges; ++i) {
        const QString n = QString::number(i + 1);
        LabelTanque[i] = new QLabel(this);
        LabelTanque[i]->setObjectName(QStringLiteral("LabelTanque") + n);
        LabelTanque[i]->setAlignment(Qt::AlignCenter);
        Estoque[i] = new TBarraNivel(this);
        Estoque[i]->setObjectName(QStringLiteral("Estoque") + n);
        Leitura[i] = new QLabel(this);
        Leitura[i]->setObjectName(QStringLiteral("Leitura") + n);
        Leitura[i]->setAlignment(Qt::AlignCenter);
        grade->addWidget(LabelTanque[i], 0, i);
        grade->addWidget(Estoque[i], 1, i, Qt::AlignHCenter);
        grade->addWidget(Leitura[i], 2, i);
        for (QWidget* w : {static_cast<QWidget*>(LabelTanque[i]), static_cast<QWidget*>(Estoque[i]),
                           static_cast<QWidget*>(Leitura[i])})
            w->hide();
    }
    grade->setRowStretch(1, 1);
    v->addLayout(grade, 1);
}

void TFormTanques::Carregar()
{
    // Without an Empresa callback the tanks of company 0 are asked for.
    const int empresa = pecas_.posto->Empresa ? pecas_.posto->Empresa() : 0;
    const auto linhas = TCadastroPosto(*pecas_.loja).Tanques(empresa);
    // With 3 rows, columns 0 to 2 are shown and 3 to 7 hidden; with 10 rows the first 8 are used
    // and the rest are dropped.
    const int n = std::min<int>(kGauges, int(linhas.size()));
    for (int i = 0; i < kGauges; ++i) {
        const bool usado = i < n;
        LabelTanque[i]->setVisible(usado);
        Leitura[i]->setVisible(usado);
        Estoque[i]->setVisible(usado);
        if (!usado)
            continue;
        // Fields are read by position: 0 and 1 form the caption, 2 is the litres held and 3 the
        // bar's maximum, so the column order of the query matters. A reading of 1234.9 shows as
        // 1234.
        const QSqlRecord& r = linhas[std::size_t(i)];
        // Whole litres: the fraction is cut, never rounded up.
        const qint64 litros = qint64(std::trunc(r.value(2).toDouble()));
        const qint64 volume = qint64(std::trunc(r.value(3).toDouble()));
        LabelTanque[i]->setText(QStringLiteral("TQ.") + r.value(0).toString() + QStringLiteral("\r\n") + r.value(1).toString());
        Leitura[i]->setText(QStringLiteral("LT: ") + QString::number(litros));
        Estoque[i]->SetMax(int(volume));
        Estoque[i]->SetPosition(int(litros));
    }
}

void TFormTanques::FormShow()
{
    TFormPadrao::FormShow();
    LabelTitulo->setText(windowTitle());
}
