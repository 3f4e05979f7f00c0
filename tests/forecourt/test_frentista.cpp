// The attendant's shift statement (every section printed, also for an
// attendant without fuel; each tender of a coupon counted once; the edited
// text printed escaped) and the sales report per attendant and product
// ("Simples" and "Detalhado") exported to PDF and read back by pdftotext,
// opened only when asked, with no empty report printed.
#include "../backoffice/PostoCaixaFixture.h"
#include "forecourt/ExtratoFrentista.h"
#include "forecourt/uFormConsultaFrentista.h"
#include "forecourt/uFrmRelFrentistaProdutos.h"
#include "platform/DataSet.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>

namespace {

QString textoPDF(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(p.waitForFinished(30000));
    return QString::fromUtf8(p.readAllStandardOutput()).simplified();
}

} // namespace

class Frentista : public PostoCaixa {
protected:
    void carlos()
    {
        cupom(4);
        item(4, 1, 21, "ADITIVO RADIADOR", 1, 12, "", "", "", "3");
        pagamento(4, 1, "VALE CLIENTE", 12);
        despesa(3, "SANGRIA FRENTISTA", 20, 3);
    }
};

TEST_P(Frentista, ExtratoDaFrentistaComCombustivelEProdutos)
{
    if (!store)
        return;
    turno();
    const QDateTime agora(QDate(2026, 3, 10), QTime(21, 15, 2));
    const QString regua(40, u'-');
    const QStringList esperado{QString(),
                               S("DATA: 10/03/2026 21:15:02"),
                               S("IMPRESSAO PARA SIMPLES CONFERENCIA"),
                               QString(),
                               S("FRENTISTA: ANA"),
                               S("COMBUSTIVEL          LITROS     TOTAL     "),
                               regua,
                               S("GASOLINA COMUM          25,00     148,00"),
                               regua,
                               S("TOTAL                   25,00     148,00"),
                               QString(),
                               S("PRODUTO            QTD        TOTAL     "),
                               regua,
                               S("OLEO MOTOR 1L            1,00      25,00"),
                               regua,
                               S("TOTAL PRODUTOS                     25,00"),
                               QString(),
                               S("[CAIXA FISICO]"),
                               S("DESCRICAO                  TOTAL        "),
                               regua,
                               S("SANGRIA FRENTISTA               30,00"),
                               S("VALE FROTA                      50,00"),
                               S("VISA                            40,00"),
                               regua,
                               S("TOTAL INFORMADO                120,00"),
                               S("TOTAL CALCULADO                173,00"),
                               S("=DIFERENCA FALTA                53,00"),
                               QString(),
                               QString(),
                               S("    --------------------------------"),
                               S("    ANA"),
                               QString(),
                               QString()};
    EXPECT_EQ(TExtratoFrentista(d->Conexoes().Conexao).Montar(caixa, 1, agora), esperado);
}

// No fuel: the products, the money handed in and the difference are still there.
TEST_P(Frentista, SemCombustivelTodasAsSecoesSaoImpressas)
{
    if (!store)
        return;
    turno();
    carlos();
    const QStringList l
        = TExtratoFrentista(d->Conexoes().Conexao).Montar(caixa, 3, QDateTime(QDate(2026, 3, 10), QTime(21, 0)));
    const QString regua(40, u'-');
    const QStringList esperado{S("FRENTISTA: CARLOS"),
                               S("COMBUSTIVEL          LITROS     TOTAL     "),
                               regua,
                               regua,
                               S("TOTAL                    0,00       0,00"),
                               QString(),
                               S("PRODUTO            QTD        TOTAL     "),
                               regua,
                               S("ADITIVO RADIADOR         1,00      12,00"),
                               regua,
                               S("TOTAL PRODUTOS                     12,00"),
                               QString(),
                               S("[CAIXA FISICO]"),
                               S("DESCRICAO                  TOTAL        "),
                               regua,
                               S("SANGRIA FRENTISTA               20,00"),
                               S("VALE CLIENTE                    12,00"),
                               regua,
                               S("TOTAL INFORMADO                 32,00"),
                               S("TOTAL CALCULADO                 12,00"),
                               S("=DIFERENCA SOBRA                20,00")};
    EXPECT_EQ(l.mid(4, esperado.size()), esperado);

    // The screen: the statement of the operator's till, printed as edited.
    QStringList impresso;
    TServicosConsultaFrentista s;
    s.conexao = &d->Conexoes().Conexao;
    s.CaixaAberto = [this] { return caixa; };
    s.Agora = [] { return QDateTime(QDate(2026, 3, 10), QTime(21, 0)); };
    s.Imprimir = [&](const QStringList& linhas) { impresso = linhas; };
    TFormConsultaFrentista f(std::move(s));
    f.vVendedor = 3;
    f.show();
    EXPECT_EQ(f.vLista->toPlainText().split(u'\n'), l);
    f.vLista->appendPlainText(S("CONFERIDO <corte>"));
    f.btnOK->click();
    ASSERT_FALSE(impresso.isEmpty());
    EXPECT_NE(impresso.last(), S("CONFERIDO <corte>"));
    EXPECT_TRUE(impresso.last().startsWith(S("CONFERIDO ")));
    f.close();
}

class RelFrentista : public Frentista {
protected:
    QStringList abertos;
    std::function<void(const QString&)> abrirOriginal;
    void SetUp() override
    {
        Frentista::SetUp();
        abrirOriginal = TfrmFiltroRelatorio::AbrirArquivo;
        TfrmFiltroRelatorio::AbrirArquivo = [this](const QString& a) { abertos << a; };
    }
    void TearDown() override
    {
        TfrmFiltroRelatorio::AbrirArquivo = abrirOriginal;
        Frentista::TearDown();
    }
};

TEST_P(RelFrentista, SimplesEDetalhadoEmPDF)
{
    if (!store)
        return;
    turno();
    carlos();
    QFile::remove(TfrmFiltroRelatorio::ArquivoPDF());
    TFrmRelFrentistaProdutos f(d->Pecas());
    f.show();
    f.Data1->setDate(hoje);
    f.data2->setDate(hoje);
    ASSERT_EQ(f.ListaFrentista->count(), 3);

    f.btnExportar->click();
    ASSERT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    EXPECT_TRUE(abertos.isEmpty());
    const QString simples = textoPDF(TfrmFiltroRelatorio::ArquivoPDF());
    for (const char* trecho :
         {"Relatório de vendas por frentistas de", "FRENTISTA ANA", "GASOLINA COMUM 25,000 150,00 148,00",
          "OLEO MOTOR 1L 1,000 25,00 25,00", "TOTAIS POR FRENTISTA 26,000 175,00 173,00", "FRENTISTA BRUNO",
          "ETANOL HIDRATADO 10,000 40,00 40,00", "FRENTISTA CARLOS", "ADITIVO RADIADOR 1,000 12,00 12,00",
          "GASOLINA COMUM 2,000 12,00 12,00", "TOTAL GERAL 39,000 239,00 237,00"})
        EXPECT_TRUE(simples.contains(S(trecho))) << trecho << "\n" << simples.toStdString();

    // Only BRUNO, in detail, opened on request: his fueling line.
    for (int i = 0; i < f.ListaFrentista->count(); ++i)
        if (f.ListaFrentista->item(i)->text() == S("BRUNO"))
            f.ListaFrentista->item(i)->setCheckState(Qt::Checked);
    f.opRelDetalhado->setChecked(true);
    f.chkAbrirPDF->setChecked(true);
    f.btnExportar->click();
    ASSERT_TRUE(op.messages.empty()) << op.lastText().toStdString();
    EXPECT_EQ(abertos, QStringList{TfrmFiltroRelatorio::ArquivoPDF()});
    const QString det = textoPDF(TfrmFiltroRelatorio::ArquivoPDF());
    EXPECT_TRUE(det.contains(S("ETANOL HIDRATADO 002 ") + hoje.toString(S("dd/MM/yyyy")) + S(" 08:02:00 4,000 10,000 40,00 40,00")))
        << det.toStdString();
    EXPECT_FALSE(det.contains(S("ANA")));
    EXPECT_TRUE(det.contains(S("TOTAL GERAL 10,000 40,00 40,00")));

    // CARLOS's shop item carries its coupon in the nozzle column.
    f.ListaFrentista->item(1)->setCheckState(Qt::Unchecked);
    for (int i = 0; i < f.ListaFrentista->count(); ++i)
        f.ListaFrentista->item(i)->setCheckState(f.ListaFrentista->item(i)->text() == S("CARLOS") ? Qt::Checked
                                                                                                    : Qt::Unchecked);
    f.btnExportar->click();
    EXPECT_TRUE(textoPDF(TfrmFiltroRelatorio::ArquivoPDF()).contains(S("ADITIVO RADIADOR 4 ")));

    // A day without sales: said, not printed.
    QFile::remove(TfrmFiltroRelatorio::ArquivoPDF());
    f.Data1->setDate(hoje.addDays(-30));
    f.data2->setDate(hoje.addDays(-29));
    f.btnExportar->click();
    EXPECT_EQ(op.lastText(), S("Não existe informação para este relatório"));
    EXPECT_FALSE(QFile::exists(TfrmFiltroRelatorio::ArquivoPDF()));
    f.close();
}

// The time window joins each fueling's date with its time; half a window
// is ignored; a till number that is not a number is refused.
TEST_P(RelFrentista, JanelaDeHorarioECaixa)
{
    if (!store)
        return;
    turno();
    TFrmRelFrentistaProdutos f(d->Pecas());
    f.show();
    f.Data1->setDate(hoje);
    f.data2->setDate(hoje);
    f.opRelDetalhado->setChecked(true);
    const auto linhas = [&] { return f.sqlRelatorio().recordCount(); };
    struct Caso {
        const char* hi;
        const char* hf;
        const char* caixa;
        int grupos; // summary rows
    } casos[] = {{"", "", "", 4},            {"08:02:00", "08:03:00", "", 2}, {"08:02:00", "", "", 4},
                 {"09:00:00", "23:00:00", "", 1}, {"", "", "9999", 0}};
    for (const Caso& c : casos) {
        op.messages.clear();
        f.EditHoraI->setText(S(c.hi));
        f.EditHoraF->setText(S(c.hf));
        f.EditCaixa->setText(S(c.caixa));
        f.btnExportar->click();
        EXPECT_EQ(linhas(), c.grupos) << c.hi << "-" << c.hf << " " << c.caixa;
    }
    f.EditCaixa->setText(S("12a"));
    f.btnExportar->click();
    EXPECT_TRUE(op.lastText().contains(S("12a"))) << op.lastText().toStdString();
    f.close();
}

KV_INSTANTIATE_STORE_TEST(Frentista);
KV_INSTANTIATE_STORE_TEST(RelFrentista);
