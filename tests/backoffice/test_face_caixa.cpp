// The cash face as the running station wires it: the menu opened in mode "C"
// over the sale screen shows the conference, and "Fechar Turno" closes the
// till, prints the report and leaves FechamentoCaixa.txt.
#include "backoffice/FaceCaixaMenu.h"
#include "backoffice/RetaguardaMenu.h"
#include "backoffice/uFormMenu.h"
#include "core/ConexoesEstacao.h"
#include "core/ServicosLoja.h"
#include "core/TabelasTrabalho.h"
#include "core/udmPrincipal.h"
#include "platform/DataSet.h"
#include "platform/Database.h"
#include "platform/Texto.h"
#include "printing/KvPosPrinter.h"
#include "sale/uFormPrincipal.h"
#include "support/SaleScreenFixture.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QPushButton>

namespace {
} // namespace

// Adds nothing to SaleScreenFixture and exists to give the test below its own suite name; the
// store, the sale screen and the scripted operator used there come from the base.
class FaceCaixaNaTela : public SaleScreenFixture {};

TEST_F(FaceCaixaNaTela, ConferenceOnOpeningAndTheShiftClosedByItsButton)
{
    exec(S("insert into CONTRIBUINTE (ID, NOMEFANTASIA, RAZAOSOCIAL, CIDADE, UF) "
           "values (1, 'MERCADO BOM PRECO', 'BOM PRECO LTDA', 'CAMPINAS', 'SP')"));
    // Opened after the insert so that the dataset holds the company row; a dataset opened earlier
    // would not show a row added behind it.
    d->Tabelas().CONTRIBUINTE.open(d->Conexoes().Conexao, S("select * from CONTRIBUINTE"));
    exec(S("insert into CAIXA (ID_USUARIO, DATA, HORA, SALDO_INICIAL) values (:u, :d, :h, 150)"),
         {{S("u"), venda->FIDUsuario},
          {S("d"), d->Servicos().DataHoje()},
          {S("h"), QDateTime(d->Servicos().DataHoje(), QTime(8, 0))}});
    venda->EstadoECF();
    // A fatal assertion, because the next statements dereference the printer and going on with a
    // null pointer would crash the whole run.
    ASSERT_NE(venda->KvPosPrinter1, nullptr);
    QByteArray impresso;
    // Stands in for the device. The bytes are appended because a report may reach the printer in
    // several pieces, and the test searches the whole stream at the end.
    venda->KvPosPrinter1->OnEnviarStringDevice = [&impresso](const QByteArray& b, bool&) { impresso += b; };

    TFormMenu menu(kv::retaguarda::ServicosMenu(kv::retaguarda::TEstacaoRetaguarda{d->Pecas(), venda}), kv::retaguarda::faceCaixa());
    menu.vIDUsuario = venda->FIDUsuario;
    menu.vOperacao = S("C");
    menu.show();
    const QString conferencia = menu.Memo()->toPlainText();
    EXPECT_TRUE(conferencia.contains(S("[SALDO INFORMADO NA ABERTURA DO TURNO]"))) << conferencia.toStdString();
    EXPECT_TRUE(conferencia.contains(S("150,00"))) << conferencia.toStdString();
    // Showing the conference must leave the till open: the closing date is still null here and is
    // filled only after the button press below.
    EXPECT_TRUE(d->Conexoes().Conexao.scalar(S("select DATA_FECHA from CAIXA")).isNull());

    op.messages.clear();
    op.buttons = {0, 0}; // "Confirma fechamento do turno atual": SIM; the success box
    auto* fechar = menu.findChild<QPushButton*>(S("btnFechaTurno"));
    ASSERT_NE(fechar, nullptr);
    fechar->click();

    // The texts are collected and searched, not compared by position, so other boxes around the
    // success message do not break the test.
    std::vector<QString> textos;
    for (const auto& m : op.messages)
        textos.push_back(m.text);
    EXPECT_NE(std::find(textos.begin(), textos.end(), S("TURNO FECHADO COM SUCESSO!")), textos.end());
    EXPECT_FALSE(d->Conexoes().Conexao.scalar(S("select DATA_FECHA from CAIXA")).isNull());
    const QByteArray arquivo = st.read(S("FechamentoCaixa.txt"));
    EXPECT_TRUE(arquivo.contains("[RESUMO]")) << arquivo.toStdString();
    EXPECT_TRUE(impresso.contains("[RESUMO]"));
}
