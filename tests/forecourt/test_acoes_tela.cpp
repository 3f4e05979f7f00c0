// The price change and the calibration as the sale screen runs them: the
// operator, the decimals setting and the till state come from the sale form.
#include "forecourt/Abastecimentos.h"
#include "forecourt/AcoesPosto.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "printing/KvPosPrinter.h"
#include "sale/uFormPrincipal.h"
#include "sim/bombas/Bombas.h"
#include "support/SaleScreenFixture.h"

#include "core/udmPrincipal.h"
#include "core/ConexoesEstacao.h"
#include "core/PostoDados.h"
#include "core/ServicosLoja.h"
#include "core/TabelasTrabalho.h"
#include "platform/TcpLineClient.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

class AcoesNaTela : public SaleScreenFixture {
protected:
    kvsim::Bombas bombas;

    // Keeps the base SetUp from starting the screen, so that SetUp below can start it with its own
    // [POSTO] settings.
    AcoesNaTela() { iniciarNoSetUp = false; }
    void SetUp() override
    {
        SaleScreenFixture::SetUp();
        if (HasFatalFailure())
            return;
        iniciar(QStringLiteral("[POSTO]\r\nDECIMAL=2\r\n"));
        // An assertion failing inside iniciar only leaves that function, so it is checked again
        // before d is used.
        if (HasFatalFailure())
            return;
        // The connection check asks the station server for the company row.
        exec(QStringLiteral("insert into CONTRIBUINTE (ID, NOMEFANTASIA) values (1, 'POSTO')"));
        // Opened after the insert, so the query finds the company row.
        d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, QStringLiteral("select * from CONTRIBUINTE"));
        exec(QStringLiteral("insert into PRODUTOS (ID, DESCRICAO, VALOR_VENDA, TIPO) values (10, 'GASOLINA COMUM', 6.29, 2)"));
        exec(QStringLiteral("insert into BICOS (NRTANQUE, NRBICO, CODIGO, NOME, ID_CONTRIBUINTE) values ('01', '001', 10, 'G1', 1)"));
        const int porta = bombas.start();
        ASSERT_GT(porta, 0);
        d->Posto().IdTCPClient1.port = quint16(porta);
        d->Posto().IdTCPClient1.readTimeoutMs = 3000;
        d->Valores().vPostoIP = QStringLiteral("127.0.0.1");
        d->Posto().vPostoHOST.clear();
    }
    // Keeps only price changes and calibrations, so other entries the screen logs cannot upset the
    // counts below. Each line is text|user ID|user name.
    QStringList log()
    {
        QStringList l;
        for (const QSqlRecord& r : d->Conexoes().ConnAuditoria.rows(
                 QStringLiteral("select FUNCAO, ID_USUARIO, NOMEUSUARIO from LOG "
                                "where FUNCAO like 'ALTERA%' or FUNCAO like 'AFERI%' order by ID")))
            l << QStringLiteral("%1|%2|%3").arg(r.value(0).toString(), r.value(1).toString(), r.value(2).toString());
        return l;
    }
};

TEST_F(AcoesNaTela, OperatorDecimalsAndTillComeFromTheSaleForm)
{
    // As the login leaves it.
    venda->FIDUsuario = 2;
    venda->FNomeUsuario = QStringLiteral("CAIXA 2");
    // The tail each log line must end with, here "2|CAIXA 2".
    const QString quem = QString::number(venda->FIDUsuario) + QLatin1Char('|') + venda->FNomeUsuario;

    op.buttons = {0};
    // Nozzle "1" must be completed to "001". The price "5,5" goes to the pumps with three
    // decimals, 5,500, and to the log with two, 5,50.
    op.modals = {[](QDialog* dlg) {
        dlg->findChild<QLineEdit*>(QStringLiteral("EditBico"))->setText(QStringLiteral("1"));
        dlg->findChild<QLineEdit*>(QStringLiteral("EditValor"))->setText(QStringLiteral("5,5"));
        dlg->findChild<QPushButton*>(QStringLiteral("btnpadrao"))->click();
        return dlg->result();
    }};
    kv::posto::AlterarPreco(venda, TServicosPosto{d->Pecas(), venda}, {});
    EXPECT_TRUE(bombas.linhas().contains(QStringLiteral("|P|001|5,500|2|")));
    EXPECT_EQ(log(), QStringList{QStringLiteral("ALTERAÇÃO DE PREÇO BICO=001, VALOR=5,50|") + quem});

    // A fueling this station selected.
    kvsim::GravadorAbastecimentos g(d->Conexoes().Conexao);
    const int id = int(g.Abastecer(QStringLiteral("001"), 10, 6.29, QDateTime(d->Servicos().DataHoje(), QTime(8, 0))));
    // Uses the screen's own terminal name, so the selection made here counts as this station's
    // when Afericao looks for it.
    TAbastecimentos meus(d->Conexoes().Conexao, d->Pecas().Terminal());
    ASSERT_TRUE(meus.Selecionar(id));

    // Till closed: the sale form's state text, nothing calibrated.
    venda->EstadoECF();
    // Confirms that the form shows the till as not open; otherwise the refusal checked below would
    // prove nothing.
    ASSERT_FALSE(venda->btnEstado->isHidden());
    op.messages.clear();
    kv::posto::Afericao(venda, TServicosPosto{d->Pecas(), venda});
    ASSERT_EQ(op.messages.size(), 1u);
    EXPECT_EQ(op.messages[0].title, QStringLiteral("AVISO"));
    EXPECT_EQ(op.messages[0].text, venda->LabelDisplay->text());
    // The one entry is the earlier price change.
    EXPECT_EQ(log().size(), 1);

    exec(QStringLiteral("insert into CAIXA (ID_USUARIO, DATA, SALDO_INICIAL) values (:u, :d, 0)"),
         {{"u", venda->FIDUsuario}, {"d", d->Servicos().DataHoje()}});
    // Makes the form read the till row just inserted; its state would otherwise still be the
    // closed one.
    venda->EstadoECF();
    ASSERT_NE(venda->KvPosPrinter1, nullptr);
    QByteArray impresso;
    // Collects what would go to the device, appending because the receipt may arrive in several
    // pieces.
    venda->KvPosPrinter1->OnEnviarStringDevice = [&impresso](const QByteArray& b, bool&) { impresso += b; };
    op.messages.clear();
    op.buttons = {0};
    kv::posto::Afericao(venda, TServicosPosto{d->Pecas(), venda});
    EXPECT_EQ(meus.EstadoDe(id), TAbastecimentos::Estado::Afericao);
    EXPECT_EQ(log().size(), 2);
    // The value is 10 x 6.29 = 62,90, the price recorded with the fueling, not the 5,50 set on the
    // nozzle beforehand.
    EXPECT_EQ(log().value(1), QStringLiteral("AFERIÇÃO BICO=001, VALOR=62,90|") + quem);
    EXPECT_TRUE(venda->isEnabled());
    EXPECT_EQ(op.messages.size(), 1u); // the question only: the receipt went to the printer
    // The meter starts at 0 and ends at 10, giving a volume of 10 litres. Zero bytes become "~" so
    // that a failure message stays readable.
    EXPECT_TRUE(impresso.contains("#AB:B01 EI000000,000 EF000010,000 V000010,000")) << QString::fromLatin1(impresso).replace(QChar(0), QLatin1Char('~')).toStdString();
}
